// The engine as the Python module quillmark._quillmark: the scan of a
// buffer, the "@" count, the plausibility check, and a file's scan and a
// folder walk through the search library quillmark-scan uses. The
// interpreter lock is released while bytes are scanned.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/DecoderWorkers.h"
#include "engine/decode/module/DecoderEntry.h"
#include "engine/files/FileScan.h"
#include "engine/filter/AddressFilter.h"
#include "engine/io/InputFile.h"
#include "engine/io/SafeFile.h"
#include "engine/io/StreamError.h"
#include "engine/scan/BufferedScan.h"
#include "engine/scan/ByteCount.h"
#include "engine/search/Limits.h"
#include "engine/search/LineFormat.h"
#include "engine/search/OrderedOutput.h"
#include "engine/search/OutputForm.h"
#include "engine/search/Scanner.h"
#include "engine/search/WorkList.h"
#include "python/Findings.h"

namespace py = pybind11;

namespace quillmark::python {

namespace {

// Text from the engine, which holds bytes: UTF-8, any other byte kept as
// Python keeps undecodable file names.
py::str Text(std::string_view bytes) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape"));
}

// Text any writer takes: UTF-8, any other byte written as a backslash
// escape, \xNN (Python's "backslashreplace").
py::str WritableText(std::string_view bytes) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "backslashreplace"));
}

// An address as a new reference: ASCII by the address rule (AddressRule.h),
// so its bytes are the string's.
PyObject* AddressText(std::string_view address) {
    PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(address.size()), 127);
    if (text == nullptr) throw py::error_already_set();
    std::memcpy(PyUnicode_DATA(text), address.data(), address.size());
    return text;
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

// The addresses a scan finds, one after another, and where each ends.
class AddressesOnly final : public ScanSink {
public:
    void address(std::string_view, std::string_view text, std::uint64_t) override {
        addresses.append(text);
        ends.push_back(addresses.size());
    }
    void warning(std::string_view, const std::string&, quillmark::Notice) override {}
    std::string addresses;
    std::vector<std::size_t> ends;
};

py::list Scan(const py::object& data) {
    const LentBytes bytes(data);
    AddressesOnly sink;
    {
        py::gil_scoped_release unlocked;
        // Room for an address per "@" at once, as long as they fit in the bytes
        // scanned: growing copies everything found so far, again and again.
        const std::uint64_t ats = CountByte(bytes.data(), bytes.size(), '@');
        sink.ends.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(ats, bytes.size() / 16)));
        sink.addresses.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(ats * 24, bytes.size())));
        BufferedScan scan(sink);
        scan.push(bytes.data(), bytes.size());
        scan.finish();
    }
    py::list addresses(sink.ends.size());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < sink.ends.size(); ++i) {
        PyList_SET_ITEM(addresses.ptr(), static_cast<Py_ssize_t>(i),
                        AddressText(std::string_view(sink.addresses).substr(begin, sink.ends[i] - begin)));
        begin = sink.ends[i];
    }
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

// The keywords that set a limit of looking inside, as quillmark-scan's --max-* options.
struct LimitKeyword {
    const char* name;
    search::Limit limit;
};
constexpr LimitKeyword kLimitKeywords[] = {
    {"max_depth", search::Limit::Depth},   {"max_decoded", search::Limit::Decoded},
    {"max_ratio", search::Limit::Ratio},   {"max_seconds", search::Limit::Seconds},
    {"max_memory", search::Limit::Memory},
};

// The limits `keywords` set (an int, or a str the command line takes, such
// as "1G"; None keeps the default); ValueError with the command line's
// message for a bad one, TypeError for an unknown keyword.
LookInsideLimits LimitsFrom(const py::kwargs& keywords) {
    LookInsideLimits limits;
    for (const auto& [key, value] : keywords) {
        const std::string name = py::str(key);
        const LimitKeyword* keyword = nullptr;
        for (const LimitKeyword& known : kLimitKeywords)
            if (name == known.name) keyword = &known;
        if (keyword == nullptr) throw py::type_error("unexpected keyword argument '" + name + "'");
        if (value.is_none()) continue;
        if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::int_>(value) || py::isinstance<py::str>(value)))
            throw py::type_error(name + " takes an int or a str");
        try {
            search::SetLimit(limits, keyword->limit, py::str(value));
        } catch (const std::invalid_argument& error) {
            throw py::value_error(error.what());
        }
    }
    return limits;
}

// What a scan that could not go on met, taken while the interpreter lock
// is let go and raised once it is held again.
struct Failure {
    bool failed = false;
    std::string reason;
    int error = 0;  // the system's error number, 0 when it named none
    bool outOfMemory = false;
    void take(const StreamError& raised) { failed = true, reason = raised.reasonOrMessage(), error = raised.error(); }
};

// Raises the OSError Python raises for the system's error on `path` (its
// subclass by the error number, FileNotFoundError, PermissionError...); a
// failure the system did not name (a file truncated while it was read) is
// an input/output error with the failure's own text.
[[noreturn]] void RaiseOSError(const std::string& path, const Failure& failure) {
    const py::str name = Text(path);
    if (failure.error != 0) {
        errno = failure.error;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
    } else {
        const py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(EIO, Text(failure.reason), name);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    }
    throw py::error_already_set();
}

// Addresses handed from a file's scan to its reader at a time, and how
// many such hand-overs may wait: what a reader holds up stays bounded.
constexpr std::size_t kAddressesPerHandOver = 8192;
constexpr std::size_t kWaitingHandOvers = 4;

// Scans `input`, named `name`, as quillmark-scan does (-z with `decode`,
// --valid with `check`, within `limits`) into `sink`, handing over what was
// found after each piece read and at the end; `stopped`, when given, is
// asked while a decoder works and raises to stop it. Raises StreamError,
// ReadingStopped.
void ScanInto(const InputFile& input, const std::string& name, bool decode, const LookInsideLimits& limits,
              FindingsSink& sink, const std::function<void(std::uint64_t)>& whileDecoding = {}) {
    std::optional<WorkerDecoder> decoder;
    if (decode) decoder.emplace(Decoders(limits.memory), limits, true, whileDecoding);
    ScanInputFile(input, name, ScanAudience::Printer, sink, decoder ? &*decoder : nullptr,
                  [&](std::uint64_t) { sink.handOver(); });
    sink.handOver();
}

// The records of one file, read while a thread of its own scans it: at most
// kWaitingHandOvers hand-overs ahead of the reader. Iterating gives
// (records, notes): the records as `recordType` (place, offset, address),
// the notes as (records before it, place, reason, damaged). Dropping it
// stops the scan and frees what it holds.
class FileRecords {
public:
    FileRecords(const std::string& path, bool decode, bool valid, const LookInsideLimits& limits, py::object recordType)
        : recordType_(std::move(recordType)), path_(path), shared_(std::make_shared<Shared>()) {
        if (!PyType_Check(recordType_.ptr()) ||
            !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(recordType_.ptr()), &PyTuple_Type))
            throw py::type_error("the record type must be a tuple type");
        const AddressCheck* check = valid ? &Filter() : nullptr;
        Failure failure;
        std::optional<InputFile> input = [&]() -> std::optional<InputFile> {
            py::gil_scoped_release unlocked;
            try {
                return InputFile::open(path, false);
            } catch (const StreamError& error) {
                failure.take(error);
                return std::nullopt;
            }
        }();
        if (failure.failed) RaiseOSError(path, failure);
        // A pipe or FIFO may keep the scan waiting for its writer: it is let go, not waited for.
        waitForScan_ = input->regular();
        thread_ = std::thread([shared = shared_, input = std::move(*input), path, decode, check, limits] {
            FindingsSink sink(check, kAddressesPerHandOver,
                              [&](Findings&& found) { shared->queue.push(std::move(found)); });
            try {
                try {
                    ScanInto(input, path, decode, limits, sink, [&](std::uint64_t) {
                        if (shared->queue.stopped()) throw ReadingStopped{};
                    });
                } catch (const StreamError& error) {
                    sink.handOver();  // what was found before it, first
                    shared->failure.take(error);
                } catch (const std::bad_alloc&) {
                    shared->failure.outOfMemory = true;
                } catch (const std::exception& error) {
                    sink.handOver();
                    shared->failure.failed = true, shared->failure.reason = error.what();
                }
            } catch (const ReadingStopped&) {
            }
            shared->queue.finish();
        });
    }

    ~FileRecords() { stop(); }
    FileRecords(const FileRecords&) = delete;
    FileRecords& operator=(const FileRecords&) = delete;

    py::tuple next() {
        std::optional<Findings> found;
        {
            py::gil_scoped_release unlocked;
            found = shared_->queue.pop();
        }
        if (!found) {
            stop();
            const Failure& failure = shared_->failure;
            if (failure.outOfMemory) throw std::bad_alloc();
            if (failure.failed) RaiseOSError(path_, failure);
            throw py::stop_iteration();
        }
        return py::make_tuple(records(*found), notes(*found));
    }

private:
    struct Shared {
        FindingsQueue queue{kWaitingHandOvers};
        Failure failure;  // set before the queue is finished
    };

    void stop() {
        shared_->queue.stop();
        if (!thread_.joinable()) return;
        if (!waitForScan_) return thread_.detach();
        py::gil_scoped_release unlocked;
        thread_.join();
    }

    py::list records(const Findings& found) const {
        auto* type = reinterpret_cast<PyTypeObject*>(recordType_.ptr());
        py::list records(found.size());
        std::size_t run = 0;
        py::str place;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (run < found.places.size() && found.places[run].from == i) place = Text(found.places[run++].place);
            // A tuple of the record type, made as tuple.__new__ makes one.
            PyObject* record = type->tp_alloc(type, 3);
            if (record == nullptr) throw py::error_already_set();
            PyList_SET_ITEM(records.ptr(), static_cast<Py_ssize_t>(i), record);
            PyTuple_SET_ITEM(record, 0, place.inc_ref().ptr());
            PyObject* offset = PyLong_FromUnsignedLongLong(found.offsets[i]);
            if (offset == nullptr) throw py::error_already_set();
            PyTuple_SET_ITEM(record, 1, offset);
            PyTuple_SET_ITEM(record, 2, AddressText(found.address(i)));
        }
        return records;
    }

    static py::list notes(const Findings& found) {
        py::list notes;
        for (const Findings::Note& note : found.notes)
            notes.append(py::make_tuple(note.before, Text(note.place), Text(note.reason), note.damaged));
        return notes;
    }

    py::object recordType_;
    std::string path_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool waitForScan_ = true;
};

// The file `path`'s records as quillmark-scan finds them, opened now (an
// OSError here when it can't be).
std::unique_ptr<FileRecords> ScanFile(const std::string& path, const py::object& recordType, bool decode, bool valid,
                                      const py::kwargs& keywords) {
    return std::make_unique<FileRecords>(path, decode, valid, LimitsFrom(keywords), recordType);
}

// One object array of `count` rows, each `row(i)` (a new reference).
template <class Row>
py::array ObjectColumn(std::size_t count, const Row& row) {
    py::array column(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
    auto** cells = static_cast<PyObject**>(column.mutable_data());
    for (std::size_t i = 0; i < count; ++i) {
        PyObject* cell = row(i);
        if (cell == nullptr) throw py::error_already_set();
        Py_XDECREF(cells[i]);
        cells[i] = cell;
    }
    return column;
}

// Distinct values, each made once, numbered in the order they first come.
class Categories {
public:
    template <class Make>
    std::int32_t code(const std::string& key, const Make& make) {
        const auto [at, added] = codes_.try_emplace(key, static_cast<std::int32_t>(values_.size()));
        if (added) values_.append(make());
        return at->second;
    }
    const py::list& list() const { return values_; }

private:
    std::unordered_map<std::string, std::int32_t> codes_;
    py::list values_;
};

// Scans the files `names` one after another as quillmark-scan --json does
// (-z with `decode`, --valid with `valid`, the limits of `keywords`), the
// interpreter lock let go, into columns: file and place as text any writer
// takes (WritableText), offset as int64, address, and file_bytes, the name
// as it is; a file is named by `shown`, when given, and opened by its name
// in `names`. file, place and file_bytes come as (codes, categories).
// Also returns the errors, each (file, line, damaged), the line
// as quillmark-scan prints it, written as file is.
py::tuple ScanColumns(const std::vector<std::string>& names, const std::optional<std::vector<std::string>>& shown,
                      bool decode, bool valid, const py::kwargs& keywords) {
    if (shown && shown->size() != names.size()) throw py::value_error("shown names one name per file");
    const LookInsideLimits limits = LimitsFrom(keywords);
    const AddressCheck* check = valid ? &Filter() : nullptr;
    const std::vector<std::string>& labels = shown ? *shown : names;
    struct Part {
        std::size_t file;
        Findings found;
    };
    std::vector<Part> parts;
    struct Error {
        std::size_t file;
        std::string line;
        bool damaged;
    };
    std::vector<Error> errors;
    {
        py::gil_scoped_release unlocked;
        for (std::size_t file = 0; file < names.size(); ++file) {
            const std::size_t first = parts.size();
            FindingsSink sink(check, std::numeric_limits<std::size_t>::max(), [&](Findings&& found) {
                parts.push_back({file, std::move(found)});
            });
            std::string error;
            try {
                if (const std::optional<InputFile> input = InputFile::open(names[file], false))
                    ScanInto(*input, labels[file], decode, limits, sink);
            } catch (const StreamError& raised) {
                error = raised.reasonOrMessage();
            } catch (const std::bad_alloc&) {
                error = "out of memory";
            } catch (const std::exception& raised) {
                error = raised.what();
            }
            sink.handOver();
            // As quillmark-scan tells them: the places inside first, then what ended the file.
            for (std::size_t part = first; part < parts.size(); ++part)
                for (const Findings::Note& note : parts[part].found.notes)
                    errors.push_back({file, search::WarningLine(labels[file], note.place, note.reason), note.damaged});
            if (!error.empty()) errors.push_back({file, labels[file] + ": " + error, true});
        }
    }
    std::size_t rows = 0;
    for (const Part& part : parts) rows += part.found.size();
    // Names and places repeat from row to row: each is a category, made
    // once, and its rows hold its code.
    Categories files, fileBytes, places;
    py::array_t<std::int32_t> fileCodes(static_cast<py::ssize_t>(rows)), placeCodes(static_cast<py::ssize_t>(rows));
    py::array_t<std::int64_t> offsets(static_cast<py::ssize_t>(rows));
    std::int32_t* fileCode = fileCodes.mutable_data();
    std::int32_t* placeCode = placeCodes.mutable_data();
    std::int64_t* offset = offsets.mutable_data();
    std::vector<std::string_view> addresses(rows);
    std::size_t row = 0;
    for (const Part& part : parts) {
        const Findings& found = part.found;
        const std::string& label = labels[part.file];
        const std::int32_t file = files.code(label, [&] { return WritableText(label); });
        fileBytes.code(label, [&] { return py::bytes(label); });
        std::int32_t place = 0;
        std::size_t run = 0;
        for (std::size_t i = 0; i < found.size(); ++i, ++row) {
            if (run < found.places.size() && found.places[run].from == i) {
                const std::string& name = found.places[run++].place;
                place = places.code(name, [&] { return WritableText(name); });
            }
            fileCode[row] = file;
            placeCode[row] = place;
            offset[row] = static_cast<std::int64_t>(found.offsets[i]);
            addresses[row] = found.address(i);
        }
    }
    py::dict columns;
    columns["file"] = py::make_tuple(fileCodes, files.list());
    columns["place"] = py::make_tuple(placeCodes, places.list());
    columns["offset"] = offsets;
    columns["address"] = ObjectColumn(rows, [&](std::size_t i) { return AddressText(addresses[i]); });
    columns["file_bytes"] = py::make_tuple(fileCodes, fileBytes.list());
    py::list failed;
    for (const Error& error : errors)
        failed.append(py::make_tuple(WritableText(labels[error.file]), WritableText(error.line), error.damaged));
    return py::make_tuple(columns, failed);
}

// Scans the files `names` one after another as quillmark-scan --json does
// (-z with `decode`, --valid with `valid`, the limits of `keywords`),
// through its searcher and line format, and writes the JSON lines it would
// print (its summary left out) to the file `output` through the safe
// writer: all of them or, on a failure, the file as it was. A file is named
// in the lines by `shown`, when given, and opened by its name in `names`.
// Returns for each file its error ("" when it was read), its warnings as
// the lines quillmark-scan prints ("NAME!PLACE: reason") with whether each
// told of damage, and its number of addresses.
py::list ScanFilesAsJson(const std::vector<std::string>& names, const std::string& output,
                         const std::optional<std::vector<std::string>>& shown, bool decode, bool valid,
                         const py::kwargs& keywords) {
    if (shown && shown->size() != names.size()) throw py::value_error("shown names one name per file");
    const LookInsideLimits limits = LimitsFrom(keywords);
    search::OutputForm form;
    form.format = search::Format::Json;
    const AddressCheck* check = valid ? &Filter() : nullptr;
    std::vector<search::ItemSummary> summaries;
    Failure failure;
    {
        py::gil_scoped_release unlocked;
        try {
            SafeFileWriter file(output);
            const search::Scanner scanner(form, {}, check, decode ? &Decoders(limits.memory) : nullptr, limits);
            // One item at a time, taken as soon as it is scanned: nothing waits for room.
            search::OrderedOutput lines(names.size(), 1, std::numeric_limits<std::size_t>::max());
            search::OutputBlock block;
            while (const std::optional<std::size_t> index = lines.claim()) {
                search::WorkItem item;
                item.name = shown ? (*shown)[*index] : names[*index];
                if (shown) item.opened = names[*index];
                lines.finish(*index, scanner.scan(item, *index, lines));
                while (lines.next(*index, block)) file.write(block.view());
                summaries.push_back(lines.release(*index));
            }
            file.commit();
        } catch (const StreamError& error) {
            failure.take(error);
        }
    }
    if (failure.failed) RaiseOSError(output, failure);
    py::list files;
    for (const search::ItemSummary& summary : summaries) {
        py::list warnings;
        for (const search::ItemWarning& warning : summary.warnings)
            warnings.append(py::make_tuple(Text(warning.line), warning.damaged));
        files.append(py::make_tuple(Text(summary.error), warnings, summary.addresses));
    }
    return files;
}

// Writes `data`, any object that lends its bytes, as the whole content of
// the file `path` through the safe writer.
void WriteFile(const std::string& path, const py::object& data) {
    const LentBytes bytes(data);
    Failure failure;
    {
        py::gil_scoped_release unlocked;
        try {
            WriteFileSafely(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        } catch (const StreamError& error) {
            failure.take(error);
        }
    }
    if (failure.failed) RaiseOSError(path, failure);
}

// The scanned files of `list`: their names joined by NUL bytes and their
// sizes as 64-bit numbers, compact for lists of many files.
py::tuple ScannedFiles(const search::WorkList& list) {
    std::string names;
    std::vector<std::int64_t> sizes;
    for (const search::WorkItem& item : list.items) {
        if (!item.scan) continue;
        if (!sizes.empty()) names.push_back('\0');
        names.append(item.name);
        sizes.push_back(static_cast<std::int64_t>(item.size));
    }
    return py::make_tuple(py::bytes(names),
                          py::bytes(reinterpret_cast<const char*>(sizes.data()), sizes.size() * sizeof(std::int64_t)));
}

// The walk of quillmark-scan with -r when `recursive`, -L when `follow`, --mask=`mask`.
search::WalkOptions Listing(bool recursive, bool follow, const std::string& mask) {
    search::WalkOptions options;
    options.mask = mask;
    options.recursive = recursive;
    options.follow = follow;
    return options;
}

// The files quillmark-scan scans for `inputs` (with -r when `recursive`, -L
// when `follow`, --mask=`mask`), in its order (see ScannedFiles), and the
// folders that could not be read, "PATH: reason".
py::tuple Walk(const std::vector<std::string>& inputs, bool recursive, bool follow, const std::string& mask) {
    const search::WalkOptions options = Listing(recursive, follow, mask);
    search::WorkList list;
    {
        py::gil_scoped_release unlocked;
        list = search::BuildWorkList(inputs, options);
    }
    py::list errors;
    for (const search::FolderError& error : list.errors) errors.append(Text(error.line()));
    const py::tuple files = ScannedFiles(list);
    return py::make_tuple(files[0], files[1], errors);
}

// Walks each of `inputs` apart, as quillmark-scan walks it alone (with -r
// when `recursive`, -L when `follow`, --mask=`mask`), for a caller that spreads a walk over
// processes and joins the pieces in quillmark-scan's order. For each input:
// the files it scans (see ScannedFiles); the folders that could not be
// read, (PATH, its line "PATH: reason"); the folders entered, eight 64-bit
// numbers each (known, device, inode, then where its tree starts and ends
// among the files, among the errors, and where the folders below it end
// among these); and without -r the sub-folders -r would descend into, (PATH,
// where among the files, where among the errors). Positions count the
// scanned files only.
py::list WalkEach(const std::vector<std::string>& inputs, bool recursive, bool follow, const std::string& mask) {
    const search::WalkOptions options = Listing(recursive, follow, mask);
    std::vector<search::WorkList> lists(inputs.size());
    {
        py::gil_scoped_release unlocked;
        for (std::size_t i = 0; i < inputs.size(); ++i) lists[i] = search::BuildWorkList({inputs[i]}, options);
    }
    py::list walks;
    for (const search::WorkList& list : lists) {
        // Where each item lies among the scanned ones.
        std::vector<std::size_t> scannedBefore(list.items.size() + 1, 0);
        for (std::size_t i = 0; i < list.items.size(); ++i)
            scannedBefore[i + 1] = scannedBefore[i] + (list.items[i].scan ? 1 : 0);
        py::list errors;
        for (const search::FolderError& error : list.errors)
            errors.append(py::make_tuple(Text(error.path), Text(error.line())));
        std::vector<std::int64_t> spans;
        for (const search::FolderSpan& span : list.folders) {
            for (const std::uint64_t number :
                 {std::uint64_t{span.known}, span.device, span.inode, std::uint64_t{scannedBefore[span.items]},
                  std::uint64_t{scannedBefore[span.itemsEnd]}, std::uint64_t{span.errors},
                  std::uint64_t{span.errorsEnd}, std::uint64_t{span.spansEnd}})
                spans.push_back(static_cast<std::int64_t>(number));
        }
        py::list leftOut;
        for (const search::FolderLeftOut& folder : list.leftOut)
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
    py::class_<FileRecords>(module, "FileRecords")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &FileRecords::next);
    module.def("scan_file", &ScanFile, py::arg("path"), py::arg("record_type"), py::kw_only(),
               py::arg("decode") = false, py::arg("valid") = false);
    module.def("scan_columns", &ScanColumns, py::arg("names"), py::kw_only(), py::arg("shown") = py::none(),
               py::arg("decode") = false, py::arg("valid") = false);
    module.def("scan_files_as_json", &ScanFilesAsJson, py::arg("names"), py::arg("output"), py::kw_only(),
               py::arg("shown") = py::none(), py::arg("decode") = false, py::arg("valid") = false);
    module.def("walk", &Walk, py::arg("inputs"), py::kw_only(), py::arg("recursive") = true, py::arg("follow") = false,
               py::arg("mask") = "*.*");
    module.def("walk_each", &WalkEach, py::arg("inputs"), py::kw_only(), py::arg("recursive") = false,
               py::arg("follow") = false, py::arg("mask") = "*.*");
    module.def(
        "set_package_folder", [](const std::string& folder) { PackageFolder() = folder; }, py::arg("folder"));
    module.def("write_file", &WriteFile, py::arg("path"), py::arg("data"));
}
