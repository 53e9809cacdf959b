#include "support/TestMain.h"

#include <QGuiApplication>

// Tests of the GUI-free libraries run without the widget module.
int main(int argc, char **argv)
{
    return TestEnvironment::runAllTests<QGuiApplication>(argc, argv);
}
