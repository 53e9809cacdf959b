#pragma once
// Precompiled header of the widget tests.
#include "pch/ui.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
