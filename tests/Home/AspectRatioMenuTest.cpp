/*
 * Triggers the aspect-ratio menu's actions against a notification centre of the test's own and
 * checks what arrives there. Usable items must post one command each, in the order of
 * allAspectRatios(); unusable ones must post nothing.
 */
#include "qel/Home/AspectRatioMenu.h"
#include "qel/Platform/NotificationName.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace qel;

TEST(AspectRatioMenuTest, EachItemSendsItsRatioToEveryWindow)
{
    NotificationCenter center;
    std::vector<AspectRatioCommand> received;
    const auto token = center.addObserver(NotificationName::aspectRatioCommand, [&](const Notification& n) {
        if (const auto command = AspectRatioCommand::from(n))
            received.push_back(*command);
    });
    QMenu menu;
    AspectRatioMenu::addItems(menu, center);
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const CommandProcessor::AspectRatio ratio = CommandProcessor::allAspectRatios()[size_t(i)];
        EXPECT_EQ(items[i]->text(), CommandProcessor::rawValue(ratio));
        items[i]->trigger();
        // Asserted before back() is read, which is undefined on an empty vector. It also shows
        // that one trigger posts exactly one command, before trigger() returns.
        ASSERT_EQ(received.size(), size_t(i + 1));
        EXPECT_EQ(received.back().aspectRatio, CommandProcessor::ratio(ratio));
        EXPECT_EQ(received.back().deviceID, 0);
        // Device 0 addresses every window, so an arbitrary number such as 42 must be accepted.
        EXPECT_TRUE(received.back().addresses(42));
    }
}

TEST(AspectRatioMenuTest, AnItemWithoutARatioSendsNothing)
{
    NotificationCenter center;
    int posts = 0;
    const auto token = center.addObserver(NotificationName::aspectRatioCommand, [&](const Notification&) { ++posts; });
    // Missing data, a ratio the menu does not offer, a number instead of text, and text with a
    // leading space: none may be trimmed or converted into a match.
    for (const QVariant& data : { QVariant(), QVariant("16:10"), QVariant(16), QVariant(" 1:1") }) {
        QAction item;
        item.setData(data);
        AspectRatioMenu::setAspectRatio(&item, center);
    }
    AspectRatioMenu::setAspectRatio(nullptr, center);
    EXPECT_EQ(posts, 0);
}
