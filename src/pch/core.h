#pragma once
// Precompiled header of the GUI-free libraries: the Qt and standard headers nearly every file uses.
#include <QtCore>
#include <QtGui>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
