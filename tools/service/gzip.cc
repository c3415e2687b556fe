/*
 * Compresses a whole buffer into one gzip member with a single deflate call, sizing the output up
 * front so that Z_FINISH can complete in one pass.
 */
#include "gzip.h"

#include <zlib.h>

bool GzipCompress(const std::string& data, std::string& compressed) {
  z_stream stream{};
  // 15 window bits + 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return false;
  }
  // deflateBound is computed for the stream; the 32 extra bytes leave headroom for the gzip header
  // and trailer.
  compressed.resize(deflateBound(&stream, data.size()) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = static_cast<uInt>(compressed.size());
  const int result = deflate(&stream, Z_FINISH);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}
