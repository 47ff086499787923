// The Qt Test classes of widgets_tests; main.cpp runs them one after another.
#pragma once

#include <QObject>

#include <memory>

std::unique_ptr<QObject> MakeDialogControlsTest();
std::unique_ptr<QObject> MakeSkinButtonTest();
std::unique_ptr<QObject> MakeResourcesTest();
