// JPEG and PNG codecs on libjpeg-turbo and libpng. Codec errors never leave these files: a bad
// image is a null result or an Error.
#pragma once

#include <string>
#include <string_view>

#include "imaging/image.h"

namespace lumaro::imaging {

/// Decodes JPEG or PNG bytes, recognised by content, into a premultiplied RGBA image at (0, 0);
/// null for empty bytes, any other format and damaged data.
ImagePtr decodeImg(std::string_view bytes);

}  // namespace lumaro::imaging
