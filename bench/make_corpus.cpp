// Writes a generated benchmark corpus: make_corpus text|addresses SIZE_MB FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/Corpus.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_corpus text|addresses SIZE_MB FILE\n");
        return 2;
    }
    // The shift by 20 turns mebibytes into bytes: 100 becomes 104,857,600. Text that is not a
    // number reads as 0.
    const std::size_t size = std::strtoull(argv[2], nullptr, 10) << 20;
    const std::string bytes =
        std::strcmp(argv[1], "text") == 0 ? quillmark::bench::textCorpus(size) : quillmark::bench::addressCorpus(size);
    std::FILE* out = std::fopen(argv[3], "wb");
    // The result of fclose counts too, since buffered bytes may reach the disk only then and a
    // full disk would show up there.
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
