#pragma once
// Precompiled header of the tests of the GUI-free libraries.
#include "pch/core.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
