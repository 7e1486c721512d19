// JPEG decoding and encoding on libjpeg-turbo; its error jumps end inside this file.
#include "imaging/codec.h"
#include "imaging/codec_internal.h"

#include <jpeglib.h>
// jerror.h needs jpeglib.h first.
#include <jerror.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <istream>

namespace lumaro::imaging {
namespace {

// A crafted progressive file can hold thousands of tiny scans that each cost a full pass.
constexpr int kMaxScans = 500;

// `pub` must be the first member, because jumpOut casts the library's error pointer back to
// ErrorMgr to reach `jump`.
struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr c) {
  // Returns control to the setjmp in encodeTo or decodeFrom with the value 1, skipping every
  // libjpeg frame in between.
  std::longjmp(reinterpret_cast<ErrorMgr*>(c->err)->jump, 1);
}

// Replaces the default error_exit, which would end the process, with a jump back into this file.
void onError(j_common_ptr c) { jumpOut(c); }

// Warnings that mean the image data is damaged end the decode; the harmless ones (extra bytes
// between markers, which some cameras write) are ignored.
void onMessage(j_common_ptr c, int level) {
  // Negative levels are warnings. Levels 0 and above are trace messages and are ignored.
  if (level >= 0) return;
  const int code = c->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
      code == JWRN_MUST_RESYNC) {
    jumpOut(c);
  }
}

// Discards message text that would otherwise be printed.
void onOutput(j_common_ptr) {}

void onProgress(j_common_ptr c) {
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  // input_scan_number counts the scans read so far. Past kMaxScans, the decode is abandoned as a
  // fatal error.
  if (d->progressive_mode && d->input_scan_number > kMaxScans) jumpOut(c);
}

void initErrors(ErrorMgr& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  err.pub.output_message = onOutput;
}

// Adobe's CMYK files store the inks inverted, others as plain ink amounts.
void cmykToRGBA(const uint8_t* src, uint8_t* dst, int width, bool inverted) {
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    unsigned c = src[0], m = src[1], y = src[2], k = src[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    // With the inverted (Adobe) form, c = 255 and k = 255 give R = (65025 + 127) / 255 = 255,
    // which is white. The +127 rounds to the nearest value.
    dst[0] = static_cast<uint8_t>((c * k + 127) / 255);
    dst[1] = static_cast<uint8_t>((m * k + 127) / 255);
    dst[2] = static_cast<uint8_t>((y * k + 127) / 255);
    // JPEG has no transparency, so the result is opaque and already premultiplied.
    dst[3] = 255;
  }
}

// Only trivially destructible locals live in the frames that libjpeg may jump over.
bool encodeTo(const Image& image, int quality, unsigned char** out, unsigned long* outSize) {
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  initErrors(err);
  cinfo.err = &err.pub;
  // Any libjpeg error after this point lands here with a nonzero value. The object is destroyed
  // and no bytes are returned.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // The library allocates the output buffer itself, and encodeJPEG frees it.
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(image.width());
  cinfo.image_height = static_cast<JDIMENSION>(image.height());
  // Four input components with JCS_EXT_RGBA make libjpeg skip the alpha byte of each pixel.
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  cinfo.write_JFIF_header = FALSE;
  // With both markers off, no APPn segment is written.
  cinfo.write_Adobe_marker = FALSE;
  // Quality is clamped to 1..100, so 0 becomes 1 and 150 becomes 100. TRUE keeps the
  // baseline-compatible tables.
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row =
        const_cast<uint8_t*>(image.row(image.rect.minY + static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// A source that reads a stream in pieces, so a large file is never held whole in memory; the
// bytes read already to recognise the format come first.
constexpr size_t kReadPiece = 65536;

// `pub` must come first so that cinfo->src can be cast back to StreamSource.
struct StreamSource {
  jpeg_source_mgr pub;
  std::istream* in;
  JOCTET* piece;
  const char* head;
  size_t headLen;
};

void sourceInit(j_decompress_ptr) {}
void sourceTerm(j_decompress_ptr) {}

boolean sourceFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  // The first fill serves the bytes already read for recognition. Only after them is the stream
  // itself read.
  if (src->headLen > 0) {
    src->pub.next_input_byte = reinterpret_cast<const JOCTET*>(src->head);
    src->pub.bytes_in_buffer = src->headLen;
    src->headLen = 0;
    return TRUE;
  }
  src->in->read(reinterpret_cast<char*>(src->piece), kReadPiece);
  const auto n = static_cast<size_t>(src->in->gcount());
  // The file ended before the image did: damaged data.
  if (n == 0) ERREXIT(cinfo, JERR_INPUT_EOF);
  src->pub.next_input_byte = src->piece;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

void sourceSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  if (count <= 0) return;
  auto left = static_cast<size_t>(count);
  // A skip may cross several pieces. For example, 100000 bytes with 1000 buffered leaves 99000,
  // then 33464 after one full piece of 65536, taken from the next piece.
  while (left > src->pub.bytes_in_buffer) {
    left -= src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    sourceFill(cinfo);
  }
  src->pub.next_input_byte += left;
  src->pub.bytes_in_buffer -= left;
}

void streamSource(j_decompress_ptr cinfo, std::istream* in, std::string_view head) {
  // Both allocations come from libjpeg's permanent pool, so jpeg_destroy_decompress frees them on
  // every exit path.
  auto* src = static_cast<StreamSource*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(StreamSource)));
  src->piece = static_cast<JOCTET*>((*cinfo->mem->alloc_large)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kReadPiece));
  src->in = in;
  // Only a view is kept, so the caller's head buffer must outlive the decode.
  src->head = head.data();
  src->headLen = head.size();
  src->pub.init_source = sourceInit;
  src->pub.fill_input_buffer = sourceFill;
  src->pub.skip_input_data = sourceSkip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = sourceTerm;
  // An empty buffer makes the library's first read call sourceFill.
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  cinfo->src = &src->pub;
}

// Declared here because the detail wrappers below call it before its definition.
bool decodeFrom(std::istream* stream, std::string_view bytes, RowSink& sink, int64_t maxPixels);

}  // namespace

namespace detail {

bool jpegDecode(std::string_view bytes, RowSink& sink, int64_t maxPixels) {
  return decodeFrom(nullptr, bytes, sink, maxPixels);
}

bool jpegDecodeStream(std::istream& in, std::string_view head, RowSink& sink, int64_t maxPixels) {
  return decodeFrom(&in, head, sink, maxPixels);
}

}  // namespace detail

namespace {

// Reads `stream` (when given) in pieces after `bytes`; otherwise `bytes` is the whole file.
bool decodeFrom(std::istream* stream, std::string_view bytes, RowSink& sink, int64_t maxPixels) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  jpeg_progress_mgr progress;
  initErrors(err);
  cinfo.err = &err.pub;
  // Any fatal error, including a damaged-data warning, the scan limit or an early end of the
  // stream, lands here.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // The monitor is installed before the header is read, so the scan limit covers the whole decode.
  progress.progress_monitor = onProgress;
  cinfo.progress = &progress;
  if (stream) {
    streamSource(&cinfo, stream, bytes);
  } else {
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
  }
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
      static_cast<int64_t>(cinfo.image_width) * cinfo.image_height > maxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // CMYK and YCCK are decoded as CMYK and converted per row. Everything else decodes straight to
  // RGBA.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const int width = static_cast<int>(cinfo.output_width);
  if (!sink.start(width, static_cast<int>(cinfo.output_height))) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // One scratch row, from the image pool, receives the CMYK samples before conversion.
  JSAMPARRAY cmykRow = cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                         JPOOL_IMAGE, cinfo.output_width * 4, 1)
                            : nullptr;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    uint8_t* dst = sink.rowBuffer(y);
    // Without CMYK, libjpeg writes straight into the sink's row buffer.
    JSAMPROW row = cmyk ? cmykRow[0] : dst;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    // saw_Adobe_marker decides whether the inks are stored inverted.
    if (cmyk) cmykToRGBA(cmykRow[0], dst, width, cinfo.saw_Adobe_marker);
    sink.rowDone(y);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

std::string encodeJPEG(const Image& image, int quality) {
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  std::string bytes;
  // A failed encode leaves `bytes` empty, which is the failure result.
  if (encodeTo(image, quality, &out, &outSize) && out) {
    bytes.assign(reinterpret_cast<const char*>(out), outSize);
  }
  // Runs on every path, including a failed encode that had already allocated. Freeing null does
  // nothing.
  std::free(out);
  return bytes;
}

}  // namespace lumaro::imaging
