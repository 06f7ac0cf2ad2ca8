#pragma once

#include <string>

namespace quillmark::testing {

// A PDF whose page draws a form that draws the next form twice, `levels`
// deep, with text at the bottom: 2^levels drawings for a reader that
// follows them (Poppler does, and without a font each drawing is an error
// it reports). Its own bytes hold "own@example.org" in a comment.
inline std::string FanOutPdf(int levels) {
    std::string pdf = "%PDF-1.4\n% own@example.org\n";
    const auto object = [&](int number, const std::string& body) {
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    const auto stream = [](const std::string& dictionary, const std::string& content) {
        return "<< " + dictionary + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "\nendstream";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /XObject << /X 10 0 R >> >> >>");
    object(4, stream("", "/X Do"));
    for (int level = 0; level < levels; ++level) {
        const int number = 10 + level;
        const bool last = level + 1 == levels;
        const std::string resources =
            last ? std::string() : "/Resources << /XObject << /X " + std::to_string(number + 1) + " 0 R >> >> ";
        object(number, stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources,
                              last ? "BT 72 720 Td (deep@example.org) Tj ET" : "/X Do /X Do"));
    }
    return pdf + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

}  // namespace quillmark::testing
