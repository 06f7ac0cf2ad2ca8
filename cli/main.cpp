// quillmark-scan: prints the addresses found in each file, one per line.
#include <cstdio>
#include <string>

#include "emails_analyze.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillmark-scan FILE...\n");
        return 2;
    }
    quillmark::MemoryStream source;
    quillmark::MemoryStream result;
    quillmark::NullGauge gauge;
    quillmark::NullPump pump;
    bool found = false;
    bool failed = false;
    for (int i = 1; i < argc; ++i) {
        try {
            source.loadFromFile(argv[i]);
            quillmark::ExtractToStream(source, result, 0, gauge, pump);
        } catch (const quillmark::StreamError& error) {
            std::fprintf(stderr, "quillmark-scan: %s: %s\n", error.what(), error.reason().c_str());
            failed = true;
            continue;
        }
        // Result lines end in CR LF; standard output gets plain line ends.
        const std::string_view lines = result.view();
        std::size_t start = 0;
        while (start < lines.size()) {
            const std::size_t end = lines.find("\r\n", start);
            std::fwrite(lines.data() + start, 1, end - start, stdout);
            std::fputc('\n', stdout);
            start = end + 2;
            found = true;
        }
    }
    return failed ? 2 : (found ? 0 : 1);
}
