/*
 * Runs the GoogleTest suite under a QApplication, preparing the environment before Qt starts and
 * overriding the main bundle path before any test.
 */
#include "qel/Platform/Bundle.h"
#include "tests/support/QtTestEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qel::test::prepareQtTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    qel::Bundle::setMainBundlePathOverride(qel::test::builtBundlePath());
    return RUN_ALL_TESTS();
}
