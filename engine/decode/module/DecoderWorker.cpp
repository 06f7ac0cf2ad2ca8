// quillmark-decoder: looks inside inputs for the program that started it,
// one at a time, through the decoding module, so that what a hostile input
// does to the decoders (a crash, a hang, memory without end) ends this
// process and not the program's run. Each input comes as a descriptor with
// a request; what the module finds goes back as frames (WorkerProtocol.h).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

#include "engine/decode/module/DecoderApi.h"
#include "engine/decode/module/WorkerProtocol.h"
#include "platform/Confinement.h"
#include "platform/Files.h"
#include "platform/SharedLibrary.h"
#include "platform/WorkerProcess.h"

#if QUILLMARK_DJVU
#include <libdjvu/ddjvuapi.h>
#include <locale.h>

#include <clocale>
#include <thread>
#endif

namespace {

using namespace quillmark;
using namespace quillmark::worker;

// Frames are sent once this many bytes are waiting, and progress told after this many bytes read.
constexpr std::size_t kSendAt = 1 << 16;
constexpr std::uint64_t kProgressEvery = 1 << 20;

[[noreturn]] void quit(const std::string& reason) {
    std::fprintf(stderr, "quillmark-decoder: %s\n", reason.c_str());
    std::_Exit(2);
}

// One input being looked inside: its descriptor and the frames going back.
struct Call {
    int fd = -1;
    std::uint64_t read = 0;
    std::uint64_t toldRead = 0;
    int readError = 0;
    bool outOfMemory = false;
    FrameWriter out;

    // Sends what is waiting; a parent that is gone ends the worker.
    void send() {
        if (!out.bytes.empty() && !SendToParent(out.bytes.data(), out.bytes.size())) std::_Exit(0);
        out.bytes.clear();
    }
    void sendWhenFull() {
        if (out.bytes.size() >= kSendAt) send();
    }
};

// Runs a callback's body; memory running out stops the module.
template <class Body>
int guarded(Call& call, Body&& body) {
    try {
        body();
        return 0;
    } catch (const std::bad_alloc&) {
        call.outOfMemory = true;
        return 1;
    }
}

QuillmarkDecoderInput InputOf(Call& call, const Request& request) {
    QuillmarkDecoderInput input{};
    input.context = &call;
    input.size = request.size;
    input.plainToCaller = request.plainToCaller;
    input.wholeLocalParts = request.wholeLocalParts;
    input.depth = request.depth;
    input.maxDecoded = request.maxDecoded;
    input.maxRatio = request.maxRatio;
    input.descriptor = request.atOffsets != 0 ? call.fd : -1;
    input.read = [](void* context, std::uint8_t* into, std::size_t max) -> std::int64_t {
        auto& c = *static_cast<Call*>(context);
        std::int64_t got = 0;
        do {
            got = ReadFile(c.fd, into, max);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            c.readError = errno;
            return -1;
        }
        c.read += static_cast<std::uint64_t>(got);
        if (c.read - c.toldRead >= kProgressEvery) {
            c.toldRead = c.read;
            if (guarded(c, [&] { c.out.progress(c.read); }) != 0) return -1;
            c.send();
        }
        return got;
    };
    if (request.atOffsets != 0)
        input.seek = [](void* context, std::int64_t offset, int whence) -> std::int64_t {
            auto& c = *static_cast<Call*>(context);
            const std::int64_t at = SeekFile(c.fd, offset, whence);
            if (at >= 0) c.read = static_cast<std::uint64_t>(at);
            return at;
        };
    input.address = [](void* context, const char* place, std::size_t placeLength, const char* text, std::size_t length,
                       std::uint64_t offset) {
        auto& c = *static_cast<Call*>(context);
        const int stop = guarded(c, [&] { c.out.address({place, placeLength}, {text, length}, offset); });
        c.sendWhenFull();
        return stop;
    };
    input.warning = [](void* context, const char* place, std::size_t placeLength, const char* reason,
                       std::size_t reasonLength, int damaged) {
        auto& c = *static_cast<Call*>(context);
        const int stop = guarded(c, [&] { c.out.warning({place, placeLength}, {reason, reasonLength}, damaged != 0); });
        c.sendWhenFull();
        return stop;
    };
    return input;
}

// The next request and its descriptor; false when the parent closed the channel.
bool NextRequest(FrameReader& frames, Request& request, int& fd) {
    fd = -1;
    for (;;) {
        bool broken = false;
        if (const auto frame = frames.next(broken)) {
            PayloadReader payload(frame->payload);
            if (frame->kind != Frame::LookInside || !payload.take(request) || fd < 0) quit("a request is not one");
            return true;
        }
        if (broken) quit("a request is not one");
        char bytes[256];
        int received = -1;
        const std::int64_t got = ReceiveFromParent(bytes, sizeof bytes, received);
        if (received >= 0) {
            if (fd >= 0) CloseFile(fd);
            fd = received;
        }
        if (got <= 0) return false;
        frames.add(bytes, static_cast<std::size_t>(got));
    }
}

// A one-page DjVu document with a text layer, as cjb2 and djvused write it.
constexpr char kDjVuPage[] =
    "\x41\x54\x26\x54\x46\x4f\x52\x4d\x00\x00\x00\x79\x44\x4a\x56\x55\x49\x4e\x46\x4f\x00\x00\x00\x0a"
    "\x00\x40\x00\x20\x18\x00\x2c\x01\x16\x01\x53\x6a\x62\x7a\x00\x00\x00\x10\x81\xfa\xdf\x5c\x8f\xc9"
    "\x67\x72\xaf\x66\x90\x93\xb9\x17\xf9\xbf\x54\x58\x54\x7a\x00\x00\x00\x43\xff\xff\x98\x89\x04\x91"
    "\xdc\x5f\x5a\x5d\x68\x85\x09\x79\x79\xff\x55\x85\x33\x54\x31\xa4\xfd\x16\x79\xd7\x7b\xa8\xf5\x30"
    "\x54\xef\x1d\x73\xa1\x86\x4c\x14\x83\x4c\x67\x9f\xb8\x28\x0b\x35\xb7\xb7\x90\xe7\xe8\x4f\x34\x39"
    "\x17\x14\xec\xb3\xf7\x93\x51\x2a\xfc\xfd\x70\x98\xc5";

// Inputs that make the module's libraries read what they keep in files
// (Poppler's tables, GMime's set-up, DjVuLibre's messages, without which it
// does not start) before the worker is confined.
constexpr std::string_view kWarmUps[] = {
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 99 99]/Contents 4 0 R/Resources<</Font<</F 5 0 R>>>>>>endobj\n"
    "4 0 obj<</Length 24>>stream\nBT /F 9 Tf (a@b.c) Tj ET\nendstream\nendobj\n"
    "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n",
    "From: a@b.c\nMIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n\nx=40y.z\n",
    std::string_view(kDjVuPage, sizeof kDjVuPage - 1),
};

// Looks inside each warm-up input, keeping nothing.
void WarmUp(QuillmarkDecoderLookInside lookInside) {
    for (const std::string_view bytes : kWarmUps) {
        std::string_view rest = bytes;
        QuillmarkDecoderInput input{};
        input.context = &rest;
        input.size = bytes.size();
        input.depth = 8;
        input.maxDecoded = 1 << 20;
        input.maxRatio = 1000;
        input.descriptor = -1;
        input.read = [](void* context, std::uint8_t* into, std::size_t max) -> std::int64_t {
            auto& left = *static_cast<std::string_view*>(context);
            const std::size_t length = std::min(max, left.size());
            std::memcpy(into, left.data(), length);
            left.remove_prefix(length);
            return static_cast<std::int64_t>(length);
        };
        input.address = [](void*, const char*, std::size_t, const char*, std::size_t, std::uint64_t) { return 0; };
        input.warning = [](void*, const char*, std::size_t, const char*, std::size_t, int) { return 0; };
        QuillmarkDecoderOutcome outcome{};
        char message[256];
        lookInside(&input, &outcome, message, sizeof message);
    }
}

// DjVuLibre reads its message files when the process's first DjVu context
// is made, which the warm-up does: some 20 ms of XML parsing, a third of a
// worker's start. Made on a thread of its own while the module loads, the
// warm-up finds them read. Making a context sets the process's locale, so
// the loading thread keeps a locale of its own until finish().
class DjVuMessagesAside {
public:
    DjVuMessagesAside() {
#if QUILLMARK_DJVU
        ownLocale_ = newlocale(LC_ALL_MASK, "C", nullptr);
        if (ownLocale_ == nullptr) return;  // the warm-up reads them then
        uselocale(ownLocale_);
        try {
            reader_ = std::thread([] {
                const char* current = std::setlocale(LC_ALL, nullptr);
                const std::string locale = current != nullptr ? current : "C";
                // Named as the module names its own context.
                if (ddjvu_context_t* context = ddjvu_context_create("quillmark")) ddjvu_context_release(context);
                std::setlocale(LC_ALL, locale.c_str());
            });
        } catch (...) {
            // The warm-up reads them then.
        }
#endif
    }
    ~DjVuMessagesAside() { finish(); }
    DjVuMessagesAside(const DjVuMessagesAside&) = delete;
    DjVuMessagesAside& operator=(const DjVuMessagesAside&) = delete;

    // Waits for the messages; the calling thread takes the process's locale again.
    void finish() {
#if QUILLMARK_DJVU
        if (reader_.joinable()) reader_.join();
        if (ownLocale_ == nullptr) return;
        uselocale(LC_GLOBAL_LOCALE);
        freelocale(ownLocale_);
        ownLocale_ = nullptr;
#endif
    }

private:
#if QUILLMARK_DJVU
    locale_t ownLocale_ = nullptr;
    std::thread reader_;
#endif
};

// Loads what the libraries read from files, then gives up every way to reach
// anything but the descriptors the worker holds and unnamed temporary files
// in the folder the module holds.
void Confine(QuillmarkDecoderLookInside lookInside, QuillmarkDecoderHoldTempFolder holdTempFolder) {
    tzset();
    WarmUp(lookInside);
    const int tempFolder = holdTempFolder != nullptr ? holdTempFolder() : -1;
    if (!ConfineToDescriptors(tempFolder))
        std::fprintf(stderr, "quillmark-decoder: the worker runs unconfined: %s\n", std::strerror(errno));
}

// The module's entry point; nullptr, with the reason in `failure`, when it can't be loaded.
QuillmarkDecoderLookInside LoadModule(const std::string& path, std::string& failure) {
    void* module = OpenSharedLibrary(path);
    if (module == nullptr) {
        failure = "the decoder " + path + " could not be loaded";
        return nullptr;
    }
    const auto version =
        reinterpret_cast<QuillmarkDecoderVersion>(SharedLibrarySymbol(module, QUILLMARK_DECODER_VERSION_SYMBOL));
    const auto lookInside =
        reinterpret_cast<QuillmarkDecoderLookInside>(SharedLibrarySymbol(module, QUILLMARK_DECODER_LOOK_INSIDE_SYMBOL));
    if (version == nullptr || lookInside == nullptr) {
        failure = "the decoder " + path + " could not be loaded";
        return nullptr;
    }
    if (version() != QUILLMARK_DECODER_VERSION) {
        failure = "the decoder " + path + " is of interface version " + std::to_string(version()) + ", not " +
                  std::to_string(QUILLMARK_DECODER_VERSION);
        return nullptr;
    }
    return lookInside;
}

}  // namespace

// Arguments: --module=PATH, the decoding module; --max-memory=BYTES, the
// most this process may allocate (0 or none: no limit); --channel=..., the
// channel to the program, as WorkerProcess names it.
int main(int argc, char** argv) {
    // What one input's decoders free serves the next.
    KeepFreedMemory();
    std::string modulePath;
    std::uint64_t maxMemory = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--module=")) {
            modulePath = argument.substr(9);
        } else if (argument.starts_with("--channel=")) {
            if (!UseParentChannel(std::string(argument.substr(10))))
                quit("no channel in '" + std::string(argument) + "'");
        } else if (argument.starts_with("--max-memory=")) {
            maxMemory = std::strtoull(argv[i] + 13, nullptr, 10);
        } else {
            quit("unknown argument '" + std::string(argument) + "'");
        }
    }
    std::string failure;
    DjVuMessagesAside djvuMessages;
    const QuillmarkDecoderLookInside lookInside = LoadModule(modulePath, failure);
    // Before the warm-up makes the module's context, and with one thread left to confine.
    djvuMessages.finish();
    if (lookInside != nullptr && maxMemory != 0 && !LimitOwnMemory(maxMemory))
        failure = "the decoder's memory limit could not be set";
    // Loaded already: this only finds it again.
    if (failure.empty() && kConfinesWorkers)
        Confine(lookInside, reinterpret_cast<QuillmarkDecoderHoldTempFolder>(SharedLibrarySymbol(
                                OpenSharedLibrary(modulePath), QUILLMARK_DECODER_HOLD_TEMP_FOLDER_SYMBOL)));
    // The program learns here whether this worker can work, and why not.
    FrameWriter ready;
    ready.ready(failure);
    if (!SendToParent(ready.bytes.data(), ready.bytes.size()) || !failure.empty()) return 2;

    FrameReader requests;
    Request request;
    int fd = -1;
    while (NextRequest(requests, request, fd)) {
        Call call;
        call.fd = fd;
        const QuillmarkDecoderInput input = InputOf(call, request);
        QuillmarkDecoderOutcome outcome{};
        char message[512] = "";
        // Should the program be gone, a worker that hangs still ends.
        if (request.seconds != 0) EndAfterSeconds(static_cast<unsigned>(2 * request.seconds + 10));
        int status = lookInside(&input, &outcome, message, sizeof message);
        EndAfterSeconds(0);
        CloseFile(fd);
        std::string_view reason = message;
        if (call.outOfMemory) status = QUILLMARK_DECODER_OUT_OF_MEMORY;
        if (status == QUILLMARK_DECODER_READ_FAILED && call.readError != 0) reason = std::strerror(call.readError);
        try {
            call.out.done({status, static_cast<std::uint8_t>(outcome.plain), outcome.ats}, reason);
        } catch (const std::bad_alloc&) {
            quit("out of memory");
        }
        call.send();
    }
    return 0;
}
