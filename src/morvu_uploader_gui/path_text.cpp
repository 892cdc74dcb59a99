/*
 * Converts between std::filesystem::path and QString: on Windows through the native UTF-16 string,
 * elsewhere by decoding and encoding the native bytes as UTF-8.
 */
#include "morvu_uploader_gui/path_text.h"

#include <QByteArray>
#include <QStringDecoder>

namespace morvu_uploader_gui {

QString path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    // make_preferred works on a copy and turns forward slashes into backslashes before the
    // conversion.
    return QString::fromStdWString(std::filesystem::path(path).make_preferred().native());
#else
    // File names are UTF-8 bytes here; QString::fromUtf8 would drop a leading U+FEFF.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(path.native().data(), static_cast<qsizetype>(path.native().size())));
#endif
}

std::filesystem::path text_path(QStringView text) {
#ifdef _WIN32
    return std::filesystem::path(text.toString().toStdWString());
#else
    const QByteArray bytes = text.toUtf8();
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
#endif
}

}  // namespace morvu_uploader_gui
