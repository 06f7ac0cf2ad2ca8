#pragma once

#include <QFile>
#include <QString>
#include <string>
#include <string_view>

namespace quillmark::gui {

// File names cross between Qt's texts and the engine's byte strings here.
inline std::string ToFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

inline QString ToText(std::string_view bytes) {
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace quillmark::gui
