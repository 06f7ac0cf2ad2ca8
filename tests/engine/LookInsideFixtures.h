// Inputs for the tests of looking inside, written at test time with
// libarchive's writer, zlib and libgsf's writer, and the walk run over them.
#pragma once

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#if QUILLMARK_COMPOUND_WRITTEN
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#endif

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/decode/LookInside.h"
#include "engine/decode/formats/CompoundSectors.h"
#include "tests/support/Collect.h"

namespace quillmark::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

// Each byte becomes one UTF-16 unit with a zero high byte, so "ab" gives 61 00 62 00 in
// little-endian order and 00 61 00 62 in big-endian. That is UTF-16 text for ASCII input; UTF-8
// sequences would be widened byte by byte, not decoded. No byte order mark or terminating zero is
// added: a caller that looks for a whole name appends two zero bytes itself.
inline std::string widened(const std::string& narrow, bool bigEndian) {
    std::string wide;
    for (const char c : narrow) {
        if (bigEndian) wide.push_back('\0');
        wide.push_back(c);
        if (!bigEndian) wide.push_back('\0');
    }
    return wide;
}

// Writes an archive or a compressed stream with libarchive.
inline std::string archiveOf(int format, const std::vector<int>& filters, const Files& files,
                             const char* options = nullptr, const char* passphrase = nullptr) {
    std::string out;
    archive* writer = archive_write_new();
    archive_write_set_format(writer, format);
    for (const int filter : filters) archive_write_add_filter(writer, filter);
    // No clock in a gzip header: a byte of it could be an "@" of the container's own.
    if (std::find(filters.begin(), filters.end(), ARCHIVE_FILTER_GZIP) != filters.end())
        archive_write_set_filter_option(writer, "gzip", "timestamp", nullptr);
    if (options != nullptr) {
        EXPECT_EQ(archive_write_set_options(writer, options), ARCHIVE_OK) << options;
    }
    if (passphrase != nullptr) archive_write_set_passphrase(writer, passphrase);
    // A last block of one byte means no padding. Otherwise libarchive fills the output up to a
    // whole block with zeros, and the input would end in bytes that belong to no member.
    archive_write_set_bytes_in_last_block(writer, 1);
    // It captures nothing, so that it converts to the C function pointer libarchive takes; the
    // output string arrives as the client data instead. Returning the full length says that all
    // bytes were taken.
    const auto append = [](archive*, void* data, const void* bytes, std::size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(bytes), length);
        return static_cast<la_ssize_t>(length);
    };
    EXPECT_EQ(archive_write_open(writer, &out, nullptr, append, nullptr), ARCHIVE_OK) << archive_error_string(writer);
    for (const auto& [name, bytes] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        // The size has to be known before the header is written, since formats may record it there
        // and libarchive takes no more data for the entry than it declares.
        archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        archive_write_data(writer, bytes.data(), bytes.size());
        archive_entry_free(entry);
    }
    // Closing flushes the filters and writes whatever the format puts at its end, such as a zip's
    // central directory, so `out` is whole only from here on.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// The raw format adds no framing and takes a single regular file, so the result is the filter's
// stream alone and the entry's name is not kept by the format.
inline std::string compressed(int filter, const std::string& bytes) {
    return archiveOf(ARCHIVE_FORMAT_RAW, {filter}, {{"data", bytes}});
}

inline std::string deflated(const std::string& bytes) {
    // `length` goes in as the room available and comes out as the bytes written. compressBound
    // gives the worst case, so the buffer suffices even for data that grow, and the resize below
    // cuts off the unused rest. The result is a zlib stream, with its header and checksum, not
    // bare deflate data.
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
             static_cast<uLong>(bytes.size()));
    out.resize(length);
    return out;
}

// Base64 in lines of 76 characters, as mail carries it.
inline std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make a 24-bit group, the first one highest; bytes past the end of the input
        // count as zero.
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        const std::size_t available = std::min<std::size_t>(3, bytes.size() - i);
        // With n bytes available, n + 1 digits carry data and the rest are "=". The single byte
        // 0x4d gives the group 0x4d0000, whose first two digits are 19 and 16: "TQ==".
        for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= available ? kDigits[(group >> (18 - 6 * k)) & 63] : '=');
        // A full line takes 77 characters with its newline, so the remainder is 76 just when a
        // line has filled, which is after each 57 input bytes.
        if (out.size() % 77 == 76) out.push_back('\n');
    }
    return out + "\n";
}

struct Found {
    // The member is empty for an address in the outermost file's own bytes, so such a place starts
    // with "|".
    std::vector<std::string> places;  // "member|address|offset"
    std::vector<std::string> addresses;
    std::vector<std::string> warnings;
    std::size_t damaged = 0;
    LookInsideOutcome outcome;
};

// Looks inside `bytes`, read in pieces of `piece` bytes, seekable or not.
inline Found lookInside(const std::string& bytes, const LookInsideLimits& limits = {}, bool seekable = false,
                        std::size_t piece = 1 << 16, bool plainToCaller = false) {
    Found found;
    Collected collected;
    CollectingSink collect(collected);
    std::size_t at = 0;
    LookInsideSource source;
    // Gives at most `piece` bytes a call and 0 at the end. A small piece, such as 3, makes
    // addresses and keywords straddle reads. The position `at` is shared with `seek` below, so a
    // read goes on from wherever the last seek went.
    source.read = [&](std::uint8_t* into, std::size_t max) {
        const std::size_t n = std::min({max, piece, bytes.size() - at});
        std::memcpy(into, bytes.data() + at, n);
        at += n;
        return n;
    };
    if (seekable)
        source.seek = [&](std::int64_t offset, int whence) -> std::int64_t {
            const auto base = static_cast<std::int64_t>(whence == SEEK_SET   ? 0
                                                        : whence == SEEK_CUR ? at
                                                                             : bytes.size());
            // A target outside the bytes is refused and leaves the position as it was; the very
            // end is allowed, and the next read there gives 0. In 100 bytes, SEEK_END with -10
            // moves to 90, and with 1 it returns -1.
            if (base + offset < 0 || base + offset > static_cast<std::int64_t>(bytes.size())) return -1;
            at = static_cast<std::size_t>(base + offset);
            return base + offset;
        };
    source.size = bytes.size();
    found.outcome = LookInside(source, plainToCaller, collect, limits);
    found.damaged = collected.damaged;
    found.places = collected.places;
    found.addresses = collected.addresses;
    found.warnings = collected.warnings;
    return found;
}

inline constexpr std::string_view k7zSignatureForTests("7z\xbc\xaf\x27\x1c", 6);

inline const std::string kLetter = "To: erin@example.com\nCc: frank@example.org\n";
// The offsets count from the letter's start: "To: " takes 4 bytes, and the first line with its
// newline takes 21, so the second address starts at 21 + 4 = 25. They must change with kLetter.
inline const std::vector<std::string> kLetterPlaces = {"|erin@example.com|4", "|frank@example.org|25"};

inline std::vector<std::string> placedIn(const std::string& member, std::vector<std::string> places) {
    for (std::string& place : places) place = member + place;
    return places;
}

#if QUILLMARK_COMPOUND_WRITTEN
// A compound file written by libgsf's own writer: storages hold storages or
// streams, streams hold bytes.
struct Storage {
    std::vector<std::pair<std::string, std::string>> streams;
    std::vector<std::pair<std::string, Storage>> storages;
};

// Returns void because the ASSERT macros return from the function they stand in. Streams are
// written before inner storages, and each child is closed before its reference is dropped; an
// inner storage is filled by recursion before it is closed.
inline void writeStorage(GsfOutfile* into, const Storage& storage) {
    for (const auto& [name, bytes] : storage.streams) {
        GsfOutput* stream = gsf_outfile_new_child(into, name.c_str(), FALSE);
        ASSERT_TRUE(gsf_output_write(stream, bytes.size(), reinterpret_cast<const guint8*>(bytes.data())));
        ASSERT_TRUE(gsf_output_close(stream));
        g_object_unref(stream);
    }
    for (const auto& [name, inner] : storage.storages) {
        GsfOutput* child = gsf_outfile_new_child(into, name.c_str(), TRUE);
        writeStorage(GSF_OUTFILE(child), inner);
        ASSERT_TRUE(gsf_output_close(child));
        g_object_unref(child);
    }
}

inline std::string compoundOf(const Storage& root) {
    gsf_init();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* file = gsf_outfile_msole_new(memory);
    writeStorage(file, root);
    // Closing comes before the bytes are taken, since the writer completes the file's directory
    // and sector tables then. The bytes belong to `memory`, so they are copied before it is
    // released.
    EXPECT_TRUE(gsf_output_close(GSF_OUTPUT(file)));
    g_object_unref(file);
    const std::string bytes(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
                            static_cast<std::size_t>(gsf_output_size(memory)));
    g_object_unref(memory);
    return bytes;
}

inline std::string hexOf(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed:
        // 0xc3 gives "c3".
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0xf];
    }
    return hex;
}

// Each storage's entries, depth first, as "name" lines indented by storage,
// as libgsf's reader lists them.
inline std::vector<std::string> libgsfCompoundListing(const std::string& file) {
    // FALSE leaves the bytes owned by `file`: libgsf reads them in place, without freeing them.
    GsfInput* input =
        gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()), static_cast<gsf_off_t>(file.size()), FALSE);
    GsfInfile* root = gsf_infile_msole_new(input, nullptr);
    std::vector<std::string> lines;
    const std::function<void(GsfInfile*, const std::string&)> list = [&](GsfInfile* storage,
                                                                         const std::string& indent) {
        for (int i = 0; i < gsf_infile_num_children(storage); ++i) {
            lines.push_back(indent + gsf_infile_name_by_index(storage, i));
            GsfInput* child = gsf_infile_child_by_index(storage, i);
            // libgsf's compound reader gives streams as GsfInfile objects too, with a child count
            // of -1, so the type alone does not tell a storage. An empty storage has 0 children
            // and adds no lines below its own.
            if (child != nullptr && GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0)
                list(GSF_INFILE(child), indent + "  ");
            if (child != nullptr) g_object_unref(child);
        }
    };
    if (root != nullptr) {
        list(root, "");
        g_object_unref(root);
    }
    g_object_unref(input);
    return lines;
}

inline std::optional<decode::CompoundTree> compoundTreeOf(const std::string& file) {
    const auto read = [&](std::uint64_t offset, std::uint8_t* into, std::size_t length) {
        // The offset is checked first so that the subtraction cannot wrap, and no sum is formed
        // that could overflow. A read is whole or fails: of 512 bytes, 16 from offset 500 are
        // refused, as 12 remain.
        if (offset > file.size() || file.size() - offset < length) return false;
        std::memcpy(into, file.data() + offset, length);
        return true;
    };
    return decode::ReadCompoundTree(read, file.size());
}

// Visits a compound file's entries depth first, each with its path of names
// ("storage/stream") and its depth.
inline void eachCompoundEntry(
    const decode::CompoundTree& tree,
    const std::function<void(const decode::CompoundEntry&, const std::string&, std::size_t)>& visit) {
    // A std::function, so that the lambda can call itself by name. A storage is visited before its
    // contents, and siblings come in the order of `children`, which holds indexes into the tree's
    // entries.
    const std::function<void(const decode::CompoundEntry&, const std::string&, std::size_t)> list =
        [&](const decode::CompoundEntry& storage, const std::string& path, std::size_t depth) {
            for (const std::size_t index : storage.children) {
                const decode::CompoundEntry& child = tree.entries[index];
                const std::string childPath = path.empty() ? child.name : path + "/" + child.name;
                visit(child, childPath, depth);
                if (child.storage) list(child, childPath, depth + 1);
            }
        };
    // The first entry is the root. It is not visited, and its name is in no path; its children
    // have depth 0.
    list(tree.entries.front(), "", 0);
}

// The same listing as libgsfCompoundListing's, as ReadCompoundTree gives it.
inline std::vector<std::string> ourCompoundListing(const std::string& file) {
    std::vector<std::string> lines;
    if (const auto tree = compoundTreeOf(file))
        eachCompoundEntry(*tree, [&](const decode::CompoundEntry& entry, const std::string&, std::size_t depth) {
            // Two spaces for each level, matching the indent libgsfCompoundListing adds, as the
            // tests compare the lines exactly.
            lines.push_back(std::string(2 * depth, ' ') + entry.name);
        });
    return lines;
}

// Each stream's path and bytes as its ranges hold them, "(cut)" after them
// when they are not the stream's whole, in the order of the paths.
inline std::vector<std::string> ourCompoundStreams(const std::string& file) {
    std::vector<std::string> lines;
    if (const auto tree = compoundTreeOf(file))
        eachCompoundEntry(*tree, [&](const decode::CompoundEntry& entry, const std::string& path, std::size_t) {
            if (entry.storage) return;
            std::string bytes;
            // A range runs from `begin` up to but not including `end`, in offsets of the file; a
            // stream's ranges joined in order give its bytes.
            for (const auto& [begin, end] : entry.ranges) bytes += file.substr(begin, end - begin);
            lines.push_back(path + "\t" + hexOf(bytes) + (entry.whole() ? "" : "(cut)"));
        });
    // Sorted by byte values, as `LC_ALL=C sort` orders the lines these are compared with.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Compressed RTF of literals only: a flag byte of zeros before each eight.
inline std::string literalRtf(const std::string& rtf) {
    std::string body;
    // The char on the left makes this a string that starts with one zero byte. The last group may
    // be short: 10 characters give 1 + 8 + 1 + 2 = 12 bytes.
    for (std::size_t i = 0; i < rtf.size(); i += 8) body += '\0' + rtf.substr(i, 8);
    std::string header(16, '\0');
    const auto put32 = [&](std::size_t at, std::size_t value) {
        for (int k = 0; k < 4; ++k) header[at + k] = static_cast<char>(value >> (8 * k));
    };
    // The first field counts what follows it: the header's other 12 bytes and the body, so 24 for
    // a body of 12. The second is the length of the RTF once decompressed. Both are little-endian.
    put32(0, body.size() + 12);
    put32(4, rtf.size());
    header.replace(8, 4, "LZFu");
    return header + body;
}
#endif

}  // namespace quillmark::testing
