#pragma once
// Settings files that hold the database password: only their owner may read them.
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace design {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Whole-file write through a temporary file made owner-only before any byte goes into it, so the
// target is either the old or the new file and never readable by others.
bool writeOwnerOnly(const QString &target, const QByteArray &bytes);

} // namespace design
