#pragma once

#include <string>
#include <vector>

namespace quillmark {

// The program's arguments after its name, as UTF-8 strings, whatever
// encoding the system hands main().
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Standard input and output carry bytes as they are, with no line-end
// translation; a console shows UTF-8.
void UseBinaryStandardStreams();

}  // namespace quillmark
