#include "engine/files/FileScan.h"

namespace quillmark {

ScanBuffer& ThreadScanBuffer() {
    thread_local ScanBuffer buffer;
    return buffer;
}

}  // namespace quillmark
