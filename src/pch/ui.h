#pragma once
// Precompiled header of the widget library and the application.
#include "pch/core.h"
#include <QtWidgets>
