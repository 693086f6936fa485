// The test framework's headers, which every test program includes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
