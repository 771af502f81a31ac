#include "platform/widgets/forms.h"

#include <gtest/gtest.h>

#include <QtGlobal>

// Window tests run headless, under one application object for the whole process.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
