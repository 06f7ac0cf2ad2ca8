#include "platform/Console.h"

namespace quillmark {

// Arguments are the bytes the caller gave.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// Streams are bytes already.
void UseBinaryStandardStreams() {}

}  // namespace quillmark
