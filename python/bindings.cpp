// The engine as the Python module quillmark._quillmark: the scan of a
// buffer, the "@" count, the plausibility check, and a file's scan and a
// folder walk exactly as quillmark-scan makes them. The interpreter lock is
// released while bytes are scanned.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "cli/OrderedOutput.h"
#include "cli/OutputForm.h"
#include "cli/Scanner.h"
#include "cli/WorkList.h"
#include "engine/DecoderWorkers.h"
#include "engine/decode/module/DecoderApi.h"
#include "engine/files/FileScan.h"
#include "engine/filter/AddressFilter.h"
#include "engine/io/InputFile.h"
#include "engine/io/SafeFile.h"
#include "engine/io/StreamError.h"
#include "engine/scan/BufferedScan.h"
#include "engine/scan/ByteCount.h"

extern "C" int quillmark_decoder_look_inside(const QuillmarkDecoderInput* input, QuillmarkDecoderOutcome* outcome,
                                             char* message, size_t messageSize);

namespace py = pybind11;

namespace quillmark::python {

namespace {

// Text from the engine, which holds bytes: UTF-8, any other byte kept as
// Python keeps undecodable file names.
py::str Text(std::string_view bytes) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape"));
}

// The bytes of any object that lends them: bytes, bytearray, memoryview,
// mmap, a NumPy array; held, not copied, for as long as the view lives.
class LentBytes {
public:
    explicit LentBytes(const py::object& data) {
        if (PyObject_GetBuffer(data.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
    }
    ~LentBytes() { PyBuffer_Release(&view_); }
    LentBytes(const LentBytes&) = delete;
    LentBytes& operator=(const LentBytes&) = delete;
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// The plausibility filter, loaded at its first use.
const AddressFilter& Filter() {
    static std::once_flag loaded;
    static std::unique_ptr<AddressFilter> filter;
    std::call_once(loaded, [] { filter = std::make_unique<AddressFilter>(); });
    return *filter;
}

// The decoders, linked in: the same entry point quillmark-scan loads, for
// inputs that are looked inside in-process (FIFOs).
const DecoderModule& LinkedDecoders() {
    static const DecoderModule decoders(&quillmark_decoder_look_inside);
    return decoders;
}

// The package's folder, which holds the decoder worker and its module; set once at import.
std::string& PackageFolder() {
    static std::string folder;
    return folder;
}

// The decoder workers whose memory is capped at `maxMemory`, kept while the interpreter lives.
DecoderWorkers& Decoders(std::uint64_t maxMemory) {
    static std::mutex lock;
    static std::map<std::uint64_t, std::unique_ptr<DecoderWorkers>> pools;
    std::lock_guard guard(lock);
    std::unique_ptr<DecoderWorkers>& pool = pools[maxMemory];
    if (!pool) {
        const DecoderFiles files{PackageFolder() + "quillmark-decoder", PackageFolder() + "libquillmark-decode.so"};
        pool = std::make_unique<DecoderWorkers>(files, maxMemory, LinkedDecoders());
    }
    return *pool;
}

struct Found {
    std::string place;
    std::uint64_t offset;
    std::string address;
};

struct Notice {
    std::string place;
    std::string reason;
    bool damaged;
};

class Collect final : public ScanSink {
public:
    explicit Collect(const AddressCheck* check) : check_(check) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        if (check_ == nullptr || check_->keep(text)) found.push_back({std::string(place), offset, std::string(text)});
    }
    void warning(std::string_view place, const std::string& reason, quillmark::Notice notice) override {
        notices.push_back({std::string(place), reason, notice == quillmark::Notice::Damaged});
    }
    bool wantsWholeLocalParts() const override { return check_ != nullptr && check_->judgesWholeLocalParts(); }
    std::vector<Found> found;
    std::vector<Notice> notices;

private:
    const AddressCheck* check_;
};

class AddressesOnly final : public ScanSink {
public:
    void address(std::string_view, std::string_view text, std::uint64_t) override { found.emplace_back(text); }
    void warning(std::string_view, const std::string&, quillmark::Notice) override {}
    std::vector<std::string> found;
};

py::list Scan(const py::object& data) {
    const LentBytes bytes(data);
    AddressesOnly sink;
    {
        py::gil_scoped_release unlocked;
        BufferedScan scan(sink);
        scan.push(bytes.data(), bytes.size());
        scan.finish();
    }
    py::list addresses;
    for (const std::string& address : sink.found) addresses.append(Text(address));
    return addresses;
}

std::uint64_t Count(const py::object& data) {
    const LentBytes bytes(data);
    py::gil_scoped_release unlocked;
    return CountByte(bytes.data(), bytes.size(), '@');
}

bool IsPlausible(const std::string& address) {
    const AddressFilter& filter = Filter();
    return filter.isPlausible(address);
}

// The options quillmark-scan would take from `arguments`, the limits among
// them; its message as a ValueError when they are bad.
cli::Options Parse(const std::vector<std::string>& arguments) {
    try {
        return cli::ParseOptions(arguments);
    } catch (const std::invalid_argument& error) {
        throw py::value_error(error.what());
    }
}

// An input that can't be read, as the OSError Python raises for it; a
// failure the system did not name (a file truncated while it was read) is
// an input/output error.
[[noreturn]] void RaiseOpenError(const std::string& path, const std::string& reason) {
    int code = EIO;
    for (const int known : {ENOENT, EACCES, EPERM, EISDIR, ENOTDIR, ELOOP, ENAMETOOLONG})
        if (reason == std::strerror(known)) code = known;
    const py::object error = py::module_::import("builtins").attr("OSError")(code, reason, Text(path));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// Scans the file `path` as quillmark-scan does with `arguments` (-z, --valid,
// the limits): the addresses with their place and offset, and the notices.
py::tuple ScanFile(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> line = arguments;
    line.push_back("--");
    line.push_back(path);
    const cli::Options options = Parse(line);
    const AddressCheck* check = options.valid ? &Filter() : nullptr;
    Collect sink(check);
    std::string failure;
    {
        py::gil_scoped_release unlocked;
        try {
            const std::optional<InputFile> input = InputFile::open(path, false);
            std::optional<WorkerDecoder> decoder;
            if (options.lookInside) decoder.emplace(Decoders(options.limits.memory), options.limits);
            if (input) ScanInputFile(*input, path, ScanAudience::Printer, sink, decoder ? &*decoder : nullptr);
        } catch (const StreamError& error) {
            failure = error.reasonOrMessage();
        }
    }
    if (!failure.empty()) RaiseOpenError(path, failure);
    py::list found;
    for (const Found& f : sink.found) found.append(py::make_tuple(Text(f.place), f.offset, Text(f.address)));
    py::list notices;
    for (const Notice& n : sink.notices) notices.append(py::make_tuple(Text(n.place), Text(n.reason), n.damaged));
    return py::make_tuple(found, notices);
}

// Scans the files `names` one after another as quillmark-scan --json
// ARGUMENTS NAMES... does, through its own searcher and line format, and
// writes the JSON lines it would print (its summary left out) to the file
// `output` through the safe writer: all of them or, on a failure, the file
// as it was. A file is named in the lines by `shown`, when given, and
// opened by its name in `names`. Returns for each file its error ("" when
// it was read), its warnings as the lines quillmark-scan prints
// ("NAME!PLACE: reason") with whether each told of damage, and its number
// of addresses.
py::list ScanFilesAsJson(const std::vector<std::string>& names, const std::vector<std::string>& arguments,
                         const std::string& output, const std::optional<std::vector<std::string>>& shown) {
    if (shown && shown->size() != names.size()) throw py::value_error("shown names one name per file");
    std::vector<std::string> line = arguments;
    line.push_back("--json");
    line.push_back("--");
    line.insert(line.end(), names.begin(), names.end());
    const cli::Options options = Parse(line);
    const cli::OutputForm form = cli::OutputFormFor(options, names.size());
    const AddressCheck* check = options.valid ? &Filter() : nullptr;
    std::vector<cli::ItemSummary> summaries;
    std::string failure;
    {
        py::gil_scoped_release unlocked;
        try {
            SafeFileWriter file(output);
            const cli::Scanner scanner(form, {}, check, options.lookInside ? &Decoders(options.limits.memory) : nullptr,
                                       options.limits);
            // One item at a time, taken as soon as it is scanned: nothing waits for room.
            cli::OrderedOutput lines(names.size(), 1, std::numeric_limits<std::size_t>::max());
            std::vector<char> block;
            while (const std::optional<std::size_t> index = lines.claim()) {
                cli::WorkItem item;
                item.name = shown ? (*shown)[*index] : names[*index];
                if (shown) item.opened = names[*index];
                lines.finish(*index, scanner.scan(item, *index, lines));
                while (lines.next(*index, block)) file.write({block.data(), block.size()});
                summaries.push_back(lines.release(*index));
            }
            file.commit();
        } catch (const StreamError& error) {
            failure = error.reasonOrMessage();
        }
    }
    if (!failure.empty()) RaiseOpenError(output, failure);
    py::list files;
    for (const cli::ItemSummary& summary : summaries) {
        py::list warnings;
        for (const cli::ItemWarning& warning : summary.warnings)
            warnings.append(py::make_tuple(Text(warning.line), warning.damaged));
        files.append(py::make_tuple(Text(summary.error), warnings, summary.addresses));
    }
    return files;
}

// Writes `data`, any object that lends its bytes, as the whole content of
// the file `path` through the safe writer.
void WriteFile(const std::string& path, const py::object& data) {
    const LentBytes bytes(data);
    std::string failure;
    {
        py::gil_scoped_release unlocked;
        try {
            WriteFileSafely(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        } catch (const StreamError& error) {
            failure = error.reasonOrMessage();
        }
    }
    if (!failure.empty()) RaiseOpenError(path, failure);
}

// The scanned files of `list`: their names joined by NUL bytes and their
// sizes as 64-bit numbers, compact for lists of many files.
py::tuple ScannedFiles(const cli::WorkList& list) {
    std::string names;
    std::vector<std::int64_t> sizes;
    for (const cli::WorkItem& item : list.items) {
        if (!item.scan) continue;
        if (!sizes.empty()) names.push_back('\0');
        names.append(item.name);
        sizes.push_back(static_cast<std::int64_t>(item.size));
    }
    return py::make_tuple(py::bytes(names),
                          py::bytes(reinterpret_cast<const char*>(sizes.data()), sizes.size() * sizeof(std::int64_t)));
}

// The files quillmark-scan scans for `arguments` (inputs, -r, -L, --mask...),
// in its order (see ScannedFiles), and the folders that could not be read,
// "PATH: reason".
py::tuple Walk(const std::vector<std::string>& arguments) {
    const cli::Options options = Parse(arguments);
    cli::WorkList list;
    {
        py::gil_scoped_release unlocked;
        list = cli::BuildWorkList(options);
    }
    py::list errors;
    for (const cli::FolderError& error : list.errors) errors.append(Text(error.line()));
    const py::tuple files = ScannedFiles(list);
    return py::make_tuple(files[0], files[1], errors);
}

// Walks each of `inputs` apart, as quillmark-scan walks it alone with
// `arguments` (-r or not, --mask...), for a caller that spreads a walk over
// processes and joins the pieces in quillmark-scan's order. For each input:
// the files it scans (see ScannedFiles); the folders that could not be
// read, (PATH, its line "PATH: reason"); the folders entered, eight 64-bit
// numbers each (known, device, inode, then where its tree starts and ends
// among the files, among the errors, and where the folders below it end
// among these); and without -r the sub-folders -r would descend into, (PATH,
// where among the files, where among the errors). Positions count the
// scanned files only.
py::list WalkEach(const std::vector<std::string>& arguments, const std::vector<std::string>& inputs) {
    if (inputs.empty()) return py::list();
    std::vector<std::string> line = arguments;
    line.push_back("--");
    line.insert(line.end(), inputs.begin(), inputs.end());
    cli::Options options = Parse(line);
    std::vector<cli::WorkList> lists(inputs.size());
    {
        py::gil_scoped_release unlocked;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            options.inputs = {inputs[i]};
            lists[i] = cli::BuildWorkList(options);
        }
    }
    py::list walks;
    for (const cli::WorkList& list : lists) {
        // Where each item lies among the scanned ones.
        std::vector<std::size_t> scannedBefore(list.items.size() + 1, 0);
        for (std::size_t i = 0; i < list.items.size(); ++i)
            scannedBefore[i + 1] = scannedBefore[i] + (list.items[i].scan ? 1 : 0);
        py::list errors;
        for (const cli::FolderError& error : list.errors)
            errors.append(py::make_tuple(Text(error.path), Text(error.line())));
        std::vector<std::int64_t> spans;
        for (const cli::FolderSpan& span : list.folders) {
            for (const std::uint64_t number :
                 {std::uint64_t{span.known}, span.device, span.inode, std::uint64_t{scannedBefore[span.items]},
                  std::uint64_t{scannedBefore[span.itemsEnd]}, std::uint64_t{span.errors},
                  std::uint64_t{span.errorsEnd}, std::uint64_t{span.spansEnd}})
                spans.push_back(static_cast<std::int64_t>(number));
        }
        py::list leftOut;
        for (const cli::FolderLeftOut& folder : list.leftOut)
            leftOut.append(py::make_tuple(Text(folder.name), scannedBefore[folder.items], folder.errors));
        const py::tuple files = ScannedFiles(list);
        walks.append(py::make_tuple(
            files[0], files[1], errors,
            py::bytes(reinterpret_cast<const char*>(spans.data()), spans.size() * sizeof(std::int64_t)), leftOut));
    }
    return walks;
}

}  // namespace

}  // namespace quillmark::python

PYBIND11_MODULE(_quillmark, module) {
    using namespace quillmark::python;
    module.doc() = "The Quillmark engine; use the quillmark package.";
    module.def("scan", &Scan, py::arg("data"));
    module.def("count", &Count, py::arg("data"));
    module.def("is_plausible", &IsPlausible, py::arg("address"));
    module.def("scan_file", &ScanFile, py::arg("path"), py::arg("arguments"));
    module.def("scan_files_as_json", &ScanFilesAsJson, py::arg("names"), py::arg("arguments"), py::arg("output"),
               py::arg("shown") = py::none());
    module.def("walk", &Walk, py::arg("arguments"));
    module.def("walk_each", &WalkEach, py::arg("arguments"), py::arg("inputs"));
    module.def(
        "set_package_folder", [](const std::string& folder) { PackageFolder() = folder; }, py::arg("folder"));
    module.def("write_file", &WriteFile, py::arg("path"), py::arg("data"));
}
