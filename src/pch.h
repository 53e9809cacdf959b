#pragma once
// Precompiled headers: the Qt and standard headers nearly every file uses.
#include <QtCore>
#include <QtGui>
#include <QtWidgets>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
