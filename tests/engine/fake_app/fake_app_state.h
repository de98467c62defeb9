#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

struct QeMessenger;

// What the fake application library saw and did, read by the tests that load it.
struct FakeAppState
{
    int starts = 0;
    QString entryName;
    QStringList arguments;
    QString assetsPath;
    QeMessenger *messenger = nullptr;
    QPointer<QWidget> root;
    QPointer<QWidget> child;
    int childPaints = 0;
};

// Exported by the fake application; resolve it from the loaded library.
using FakeAppStateFunction = FakeAppState *(*)();
inline constexpr char fakeAppStateSymbol[] = "fake_app_state";
inline constexpr char fakeAppEchoChannel[] = "fake_app/echo";
inline constexpr char fakeAppSecondEntry[] = "fake_app_second_entry";
