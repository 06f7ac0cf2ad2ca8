#pragma once

#include <cstddef>

#include "engine/decode/module/DecoderApi.h"

// The decoders' entry point, for a program that links quillmark_decoder_entry
// in rather than loading the module (see QuillmarkDecoderLookInside).
extern "C" int quillmark_decoder_look_inside(const QuillmarkDecoderInput* input, QuillmarkDecoderOutcome* outcome,
                                             char* message, std::size_t messageSize);
