/*
 * Gives each thread its own scan buffer, so scanning takes no lock.
 */
#include "engine/files/FileScan.h"

#include "platform/ThreadOwned.h"

namespace quillmark {

ScanBuffer& ThreadScanBuffer() {
    static PerThread<ScanBuffer> buffers;
    return buffers.get();
}

}  // namespace quillmark
