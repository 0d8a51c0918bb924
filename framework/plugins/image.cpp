// Images as resources: made from pixels, from encoded bytes or from a file, read back as pixels.

#include "framework/plugins/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "framework/glib_ptr.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"

namespace trellis::plugins {

namespace {

using json = nlohmann::json;

// Copies the pixbuf's pixels into tightly packed RGBA, adding an opaque alpha where there is none.
// The pixbuf is only borrowed, and the result shares no memory with it.
Result<ImageData> from_pixbuf(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        return err("unsupported image: not 8-bit RGB");
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) {
        return err("unsupported image layout");
    }
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    ImageData out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    // Four bytes per pixel whatever the source holds: a 3x2 picture takes 24 bytes, and the loops
    // below write exactly that many through dst.
    out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    std::uint8_t* dst = out.rgba.data();
    for (int y = 0; y < height; ++y) {
        // Rows may end in padding, so each one is found by the stride and not by width times
        // channels. With 3 RGB pixels a row has 9 bytes of data, but with a stride of 12 the
        // second row begins at byte 12.
        const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guint8* p = row + static_cast<std::size_t>(x) * channels;
            *dst++ = p[0];
            *dst++ = p[1];
            *dst++ = p[2];
            *dst++ = channels == 4 ? p[3] : 255;
        }
    }
    return out;
}

// A call can fail without setting an error, or with one that has no message; the fallback keeps
// both from reaching string code as null.
std::string message_of(GError* error, const char* fallback) {
    return error && error->message ? error->message : fallback;
}

// Hands out shared ownership of the pixels, so they stay valid for the caller even if the page
// closes the image resource meanwhile.
Result<std::shared_ptr<const ImageData>> image_arg(const Invocation& inv) {
    Rid rid = TRY(arg_rid(inv));
    auto image = resource_table(inv.app)->get_as<ImageResource>(rid);
    if (!image) return err(invalid_rid_text(rid));
    return image->data();
}

// Takes the whole Result so callers can pass a decoder's outcome straight in: a failed one returns
// its error before anything is added to the table. On success the answer is the new resource id.
Result<json> add_image(const App& app, Result<ImageData> image) {
    return json(resource_table(app)->add(std::make_shared<ImageResource>(TRY(std::move(image)))));
}

// Decoding can take long: it runs on the blocking pool and answers from there.
void decode_later(Invocation& inv, std::function<Result<ImageData>()> decode) {
    // The invocation moves into shared ownership because two holders need it: the posted job,
    // which answers, and this function, which must still reject when the post is refused. After
    // this line the caller's `inv` is moved from and must not be used to answer.
    auto job = std::make_shared<Invocation>(std::move(inv));
    bool posted = job->app.blocking().post(
        [job, decode = std::move(decode)] { answer(*job, add_image(job->app, decode())); });
    if (!posted) job->responder.reject("the application is shutting down");
}

}  // namespace

Result<ImageData> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height) {
    if (width == 0 || height == 0) return err("an image needs a width and a height above 0");
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    if (rgba.size() != expected) {
        return err("the RGBA data has " + std::to_string(rgba.size()) + " bytes; a " +
                   std::to_string(width) + "x" + std::to_string(height) + " image needs " +
                   std::to_string(expected));
    }
    // The pixel buffer is moved into the image, so large images are not copied here.
    return ImageData{width, height, std::move(rgba)};
}

Result<ImageData> decode_image(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return err("the image data is empty");
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GError* raw = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw);
    GErrorPtr write_error(raw);
    // GLib expects the error variable to be null on entry. The first error now belongs to
    // write_error, so the variable is cleared before the close call may use it.
    raw = nullptr;
    // Always closed, so the loader never complains at finalization.
    bool closed = gdk_pixbuf_loader_close(loader.get(), ok ? &raw : nullptr);
    GErrorPtr close_error(raw);
    // The write error is looked at first: after a failed write, close is given no place for an
    // error, and its outcome says nothing new. A close failure counts by itself, since truncated
    // data may show up only then.
    if (!ok)
        return err("cannot decode the image: " + message_of(write_error.get(), "unknown error"));
    if (!closed)
        return err("cannot decode the image: " + message_of(close_error.get(), "unknown error"));
    // The loader owns this pixbuf, so it is not adopted, and its pixels are copied out before the
    // loader is released at the end of the function.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) return err("cannot decode the image: no picture in the data");
    return from_pixbuf(pixbuf);
}

Result<ImageData> load_image_file(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted. The type is checked
    // before gdk-pixbuf opens the file, since the opening itself could block on a pipe.
    if (stat(path.c_str(), &st) != 0) {
        return err("cannot read " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) return err("cannot read " + path + ": not a regular file");
    GError* raw = nullptr;
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), &raw));
    GErrorPtr error(raw);
    if (!pixbuf)
        return err("cannot read " + path + ": " + message_of(error.get(), "unknown error"));
    return from_pixbuf(pixbuf.get());
}

namespace {

// Answers directly and not from the blocking pool: the pixels are already decoded and only their
// count has to be checked.
bool new_image(std::string_view, Invocation& inv) {
    auto rgba = arg_byte_list(inv, "rgba");
    if (!rgba) return reject(inv, rgba.error());
    auto width = arg_u32(inv, "width");
    if (!width) return reject(inv, width.error());
    auto height = arg_u32(inv, "height");
    if (!height) return reject(inv, height.error());
    answer(inv, add_image(inv.app, image_from_rgba(std::move(*rgba), *width, *height)));
    return true;
}

bool from_bytes(std::string_view, Invocation& inv) {
    std::vector<std::uint8_t> bytes;
    if (inv.payload.is_bytes()) {
        // A copy, because the payload goes away with the invocation when decode_later moves it,
        // and the job needs bytes of its own.
        bytes = inv.payload.bytes();
    } else {
        auto list = arg_byte_list(inv, "bytes");
        if (!list) return reject(inv, list.error());
        bytes = std::move(*list);
    }
    decode_later(inv, [bytes = std::move(bytes)] { return decode_image(bytes); });
    return true;
}

bool from_path(std::string_view, Invocation& inv) {
    auto path = arg_text(inv, "path");
    if (!path) return reject(inv, path.error());
    // The argument is a view, so the closure takes a std::string of its own that lasts until the
    // job runs.
    decode_later(inv, [path = std::string(*path)] { return load_image_file(path); });
    return true;
}

bool read_image(std::string_view command, Invocation& inv) {
    auto data = image_arg(inv);
    if (!data) return reject(inv, data.error());
    if (command == "rgba") {
        // The pixels go out as a JSON array of numbers, four per pixel: one opaque red pixel is
        // [255,0,0,255].
        inv.responder.resolve(json((*data)->rgba));
    } else {
        inv.responder.resolve(json{{"width", (*data)->width}, {"height", (*data)->height}});
    }
    return true;
}

constexpr BuiltinCommand commands[] = {
    {"from_bytes", from_bytes}, {"from_path", from_path}, {"new", new_image},
    {"rgba", read_image},       {"size", read_image},
};
constexpr std::string_view defaults[] = {"new", "from_bytes", "from_path", "rgba", "size"};

}  // namespace

const CommandSet image_set{"image", commands, defaults};

}  // namespace trellis::plugins
