// SPDX-License-Identifier: MIT
#pragma once

#include <QGuiApplication>
#include <QString>
#include <QStringView>

// Whether a platform plugin's name is one of Qt's Wayland platforms ("wayland", and its
// variants such as "wayland-egl").
inline bool IsWaylandPlatform(QStringView name) {
    return name.startsWith(u"wayland");
}

// Whether the application runs on Wayland, where the compositor places windows and keeps
// their place on the screen to itself.
inline bool OnWayland() {
    return IsWaylandPlatform(QGuiApplication::platformName());
}
