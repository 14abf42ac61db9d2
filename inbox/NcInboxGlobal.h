#pragma once
// Export macro and the fixed values of the NC file upload protocol.
#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(NCINBOX_LIBRARY)
#define NCINBOX_EXPORT Q_DECL_EXPORT
#else
#define NCINBOX_EXPORT Q_DECL_IMPORT
#endif

namespace Zy3d {
namespace net {

// The port the CAM station pushes to.
constexpr quint16 kDefaultInboxPort = 6636;
// Names another port for the inbox: a suite started by a test listens where only that test pushes.
constexpr char kInboxPortVariable[] = "ZYCNC_INBOX_PORT";
// Largest file content accepted unless the owner configures another maximum.
constexpr qint64 kDefaultMaxFileSize = qint64(1) << 30;
// Longest upload name accepted, in UTF-16 code units.
constexpr int kMaxNameChars = 1024;
// Bytes of the fixed header: total and nameSize, both big-endian signed 64-bit.
constexpr int kHeaderSize = 16;

// The acknowledgement of a stored file: a QDataStream char string "200" (length 4 with the zero).
NCINBOX_EXPORT QByteArray uploadReply();

// The port the inbox listens on: kInboxPortVariable when it holds a port number (1 to 65535),
// otherwise kDefaultInboxPort.
NCINBOX_EXPORT quint16 configuredInboxPort();

}  // namespace net
}  // namespace Zy3d

// The inbox's messages go to the Qt debug stream under this category.
NCINBOX_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcInbox)
