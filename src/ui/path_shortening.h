// Shortens a folder path to fit a width, one step at a time, until it fits or cannot be shortened
// further: the folders between the root and the last folder give way to "..." one by one from the
// left (/alpha/beta/gamma, /.../beta/gamma, /.../gamma), then the root goes (.../gamma), then only
// the last folder's name is left (gamma). The delimiter is the system's, so on Windows
// D:\alpha\beta\gamma goes by D:\...\beta\gamma, D:\...\gamma and ...\gamma to gamma.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace kestrawin {

// Every form of the path, from the full path to the last folder's name, in the order tried.
QStringList ShorteningSteps(const QString& path);

// The first step whose text, measured in `metrics`, is no wider than `width`; the last step when
// none is.
QString ShortenedPath(const QString& path, const QFontMetrics& metrics, int width);

}  // namespace kestrawin
