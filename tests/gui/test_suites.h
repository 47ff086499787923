// The Qt Test classes of gui_tests; main.cpp runs them one after another.
#pragma once

#include <QObject>

#include <memory>

std::unique_ptr<QObject> MakeWindowLayoutTest();
std::unique_ptr<QObject> MakeWindowFlowTest();
