/*
 * Compresses a picture to JPEG in memory through libjpeg while holding only one band of pixel rows
 * at a time. encodedJpegRows has its row source fill each band and passes it to the encoder, whose
 * output runs through the destination callbacks into a growing QByteArray. An encoder error jumps
 * back into encodedJpegRows, which frees the encoder and returns none.
 */
#include "editing/JpegRows.h"

#include <QImage>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace editing {

namespace {

// Rows are handed to the encoder in bands of this many, a multiple of its largest block height.
constexpr int kJpegBandRows = 16;
constexpr qsizetype kJpegFirstBuffer = 1 << 16;

// The manager has to stay the first member: libjpeg hands back a pointer to it, which jpegFailed
// casts to the whole struct.
struct JpegFailure
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

struct JpegDestination
{
    jpeg_destination_mgr manager;
    QByteArray *bytes;
};

// error_exit must not return to libjpeg, and the default one ends the process, so control leaves
// by the jump.
void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure *>(info->err)->jump, 1);
}

void jpegMessage(j_common_ptr) {}

void jpegStart(j_compress_ptr info)
{
    auto *destination = reinterpret_cast<JpegDestination *>(info->dest);
    destination->bytes->resize(kJpegFirstBuffer);
    destination->manager.next_output_byte = reinterpret_cast<JOCTET *>(destination->bytes->data());
    destination->manager.free_in_buffer = size_t(destination->bytes->size());
}

// Called with the whole buffer used up, so the old size is the count of bytes written: 65536 grows
// to 131072 with the second half free. The pointer is taken anew because resize may move the data.
boolean jpegFull(j_compress_ptr info)
{
    auto *destination = reinterpret_cast<JpegDestination *>(info->dest);
    const qsizetype used = destination->bytes->size();
    destination->bytes->resize(used * 2);
    destination->manager.next_output_byte = reinterpret_cast<JOCTET *>(destination->bytes->data() + used);
    destination->manager.free_in_buffer = size_t(destination->bytes->size() - used);
    return TRUE;
}

// Cuts off the unused tail, which would otherwise follow the picture as stray bytes.
void jpegEnd(j_compress_ptr info)
{
    auto *destination = reinterpret_cast<JpegDestination *>(info->dest);
    destination->bytes->resize(destination->bytes->size() - qsizetype(destination->manager.free_in_buffer));
}

// The resolution Qt's writer records: whole dots per inch when that is nearer than whole dots per
// centimetre, taken from what a new picture carries.
void setJpegDensity(jpeg_compress_struct &info)
{
    const QImage fresh(1, 1, QImage::Format_RGB32);
    const int x = fresh.dotsPerMeterX(), y = fresh.dotsPerMeterY();
    const double offInch =
        qAbs(x * 2.54 / 100. - qRound(x * 2.54 / 100.)) + qAbs(y * 2.54 / 100. - qRound(y * 2.54 / 100.));
    // The factor 2.54 puts this error in dots per inch, like offInch. At 3780 dots per metre the
    // two are 1.016 and 0.024, so 96 per inch would be recorded.
    const double offCm = (qAbs(x / 100. - qRound(x / 100.)) + qAbs(y / 100. - qRound(y / 100.))) * 2.54;
    if (offInch < offCm) {
        info.density_unit = 1;
        info.X_density = UINT16(qRound(x * 2.54 / 100.));
        info.Y_density = UINT16(qRound(y * 2.54 / 100.));
    } else {
        info.density_unit = 2;
        info.X_density = UINT16((x + 50) / 100);
        info.Y_density = UINT16((y + 50) / 100);
    }
}

} // namespace

std::optional<QByteArray> encodedJpegRows(const QSize &size, int quality, const JpegRowSource &rows)
{
    if (size.isEmpty())
        return std::nullopt;
    // Everything the encoder's failure jumps back over is made before the jump point.
    QByteArray bytes;
    std::vector<uchar> band(size_t(size.width()) * 3 * kJpegBandRows);
    JSAMPROW bandRows[kJpegBandRows];
    for (int i = 0; i < kJpegBandRows; ++i)
        bandRows[i] = band.data() + size_t(i) * size_t(size.width()) * 3;
    jpeg_compress_struct info{};
    JpegFailure failure{};
    JpegDestination destination{{}, &bytes};
    destination.manager.init_destination = jpegStart;
    destination.manager.empty_output_buffer = jpegFull;
    destination.manager.term_destination = jpegEnd;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.output_message = jpegMessage;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        return std::nullopt;
    }
    // Creating clears the struct except for err, so err is set before it and dest after it.
    jpeg_create_compress(&info);
    info.dest = &destination.manager;
    info.image_width = JDIMENSION(size.width());
    info.image_height = JDIMENSION(size.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and overwrite density and quality, so those two are
    // set afterwards.
    jpeg_set_defaults(&info);
    setJpegDensity(info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const int first = int(info.next_scanline);
        // The last band may be shorter: 50 rows go as 16, 16, 16 and 2.
        const int count = std::min(kJpegBandRows, size.height() - first);
        rows(first, count, band.data());
        jpeg_write_scanlines(&info, bandRows, JDIMENSION(count));
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return bytes;
}

} // namespace editing
