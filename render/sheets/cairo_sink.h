// cairo's write callback onto a Sink, for the PDF surface, which streams.
#pragma once

#include <cairo.h>

#include <string_view>

#include "system/sink.h"

namespace dcafft::host {

inline cairo_status_t WriteToSink(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  try {
    return sink->Write(std::string_view(reinterpret_cast<const char*>(data), length)) ? CAIRO_STATUS_SUCCESS
                                                                                      : CAIRO_STATUS_WRITE_ERROR;
  } catch (...) {
    HoldException();
    return CAIRO_STATUS_NO_MEMORY;
  }
}

}  // namespace dcafft::host
