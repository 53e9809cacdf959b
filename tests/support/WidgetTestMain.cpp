/*
 * Starts the widget tests under a QApplication, which widgets require.
 */
#include "support/TestMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    return TestEnvironment::runAllTests<QApplication>(argc, argv);
}
