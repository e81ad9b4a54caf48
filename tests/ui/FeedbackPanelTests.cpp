/*
 * Drives a FeedbackPanel through its form, its send path, its four states and its layout. Each
 * call the panel makes to onSend is appended to the fixture's sent vector, so a test can compare
 * everything the owner received. Typing uses setText with notification and clicking uses
 * triggerClick, and both then pump pending messages, so the panel has reacted before the next
 * expectation. setResult moves the panel between Idle, Sending, Failed and Sent, and table-driven
 * cases check titles, visibility, enabling, result texts, colours and bounds for each state.
 */
#include <gtest/gtest.h>

#include "support/MessageLoopPump.h"
#include "ui/UiTestHarness.h"
#include "ui/views/FeedbackPanel.h"

#include <vector>

namespace
{
    // One recorded onSend call. Equality compares all three fields, so a whole vector of calls can
    // be checked with a single EXPECT_EQ.
    struct Sent
    {
        juce::String message, email;
        // Copied from the reply toggle. The tests expect email to be empty whenever this is false,
        // even if an address was typed.
        bool wantsReply;

        bool operator== (const Sent& other) const
        {
            return message == other.message && email == other.email && wantsReply == other.wantsReply;
        }
    };

    class FeedbackPanelTest : public ::testing::Test
    {
    protected:
        FeedbackPanelTest()
        {
            // The LayoutOfEachState rectangles are worked out for this size, so changing it
            // changes every expected bound there.
            panel.setSize (520, 512);
            // Every call appends, so the vector's size counts sends and its order matches theirs.
            panel.onSend = [this] (const juce::String& message, const juce::String& email, bool wantsReply)
            {
                sent.push_back ({ message, email, wantsReply });
            };
        }

        /** Types as the user would: the editor reports the change. */
        void type (juce::TextEditor& editor, const juce::String& text)
        {
            editor.setText (text, true);
            dispatchPendingMessages();      // the editor reports text changes asynchronously
        }

        // Pumps messages after the click so that work the click posts has run before the caller
        // checks anything.
        static void click (juce::Button& button)
        {
            button.triggerClick();
            dispatchPendingMessages();
        }

        FeedbackPanel panel;
        std::vector<Sent> sent;
    };
}

//==============================================================================
TEST_F (FeedbackPanelTest, SendIsEnabledOnlyWhenTheMessageHasMoreThanBlanks)
{
    // A new panel has an empty message, so Send starts disabled.
    EXPECT_FALSE (panel.getSendButton().isEnabled());

    // Only spaces, a newline and a tab: all-whitespace text is expected to count as empty for both
    // canSend and the button.
    type (panel.getMessageEditor(), "   \n\t ");
    EXPECT_FALSE (panel.canSend());
    EXPECT_FALSE (panel.getSendButton().isEnabled());

    type (panel.getMessageEditor(), "  x ");
    EXPECT_TRUE (panel.getSendButton().isEnabled());

    // Clearing the text disables Send again, so enabling is expected to follow every change, not
    // just the first.
    type (panel.getMessageEditor(), "");
    EXPECT_FALSE (panel.getSendButton().isEnabled());
}

TEST_F (FeedbackPanelTest, TheOwnerGetsTrimmedTextsAndAnAddressOnlyWhenAReplyIsWanted)
{
    // Leading and trailing whitespace is expected to be trimmed from both texts, while inner
    // newlines and quotes are kept.
    type (panel.getMessageEditor(), "\n  Loops drift \"a bit\"\nafter an hour.  \n");
    type (panel.getEmailEditor(), "  me@example.org ");

    // First send with the toggle off: the expected email is empty even though one was typed.
    click (panel.getSendButton());
    // sendNotificationSync lets the panel react to the toggle at once, with no pump.
    panel.getReplyToggle().setToggleState (true, juce::sendNotificationSync);
    click (panel.getSendButton());

    const std::vector<Sent> expected {
        { "Loops drift \"a bit\"\nafter an hour.", "", false },
        { "Loops drift \"a bit\"\nafter an hour.", "me@example.org", true },
    };
    EXPECT_EQ (sent, expected);

    // Nothing to send, or nobody to send it to: nothing happens.
    type (panel.getMessageEditor(), "  ");
    // Blank message: send() is expected to do nothing.
    panel.send();
    // With onSend cleared, send() on a valid message is expected to return quietly, so the count
    // stays at the two earlier calls.
    panel.onSend = nullptr;
    type (panel.getMessageEditor(), "hello");
    panel.send();
    EXPECT_EQ (sent.size(), 2u);
}

TEST_F (FeedbackPanelTest, EachStateShowsItsOwnChildren)
{
    // A non-blank message and the reply toggle on mean that every form control, the e-mail field
    // included, would be shown and enabled. The table therefore isolates what the state itself
    // changes.
    type (panel.getMessageEditor(), "hello");
    panel.getReplyToggle().setToggleState (true, juce::sendNotificationSync);

    struct Case
    {
        FeedbackPanel::State state;
        const char* title;
        bool form, formEnabled, sendEnabled;
        const char* sendText;
        bool result, another;
    };

    // Per row: Sending keeps the form visible but disables it and relabels Send. Failed adds the
    // result label to an active form. Sent hides the form and shows the Thanks title, the result
    // and Send another.
    const Case cases[] = {
        { FeedbackPanel::Idle,    "Send feedback", true,  true,  true,  "Send feedback", false, false },
        { FeedbackPanel::Sending, "Send feedback", true,  false, false, "Sending...",    false, false },
        { FeedbackPanel::Failed,  "Send feedback", true,  true,  true,  "Send feedback", true,  false },
        { FeedbackPanel::Sent,    "Thanks",        false, true,  true,  "Send feedback", true,  true },
    };

    for (const auto& c : cases)
    {
        // An empty text asks for each state's default result text, as ResultTextsAndColours shows.
        panel.setResult (c.state, {});
        // Tags each failure with the enum's integer value, so a failing row can be identified.
        const auto which = juce::String ("state ") + juce::String ((int) c.state);

        EXPECT_EQ (panel.getState(), c.state);
        EXPECT_EQ (panel.getTitleLabel().getText(), c.title) << which;

        for (juce::Component* form : { (juce::Component*) &panel.getMessageEditor(), (juce::Component*) &panel.getReplyToggle(),
                                       (juce::Component*) &panel.getEmailEditor(), (juce::Component*) &panel.getSendButton() })
            EXPECT_EQ (form->isVisible(), c.form) << which;

        EXPECT_EQ (panel.getMessageEditor().isEnabled(), c.formEnabled) << which;
        EXPECT_EQ (panel.getReplyToggle().isEnabled(), c.formEnabled) << which;
        EXPECT_EQ (panel.getEmailEditor().isEnabled(), c.formEnabled) << which;
        EXPECT_EQ (panel.getSendButton().isEnabled(), c.sendEnabled) << which;
        EXPECT_EQ (panel.getSendButton().getButtonText(), c.sendText) << which;
        EXPECT_EQ (panel.getResultLabel().isVisible(), c.result) << which;
        EXPECT_EQ (panel.getSendAnotherButton().isVisible(), c.another) << which;
    }

    // The e-mail field is shown only while a reply is wanted.
    panel.setResult (FeedbackPanel::Idle, {});
    panel.getReplyToggle().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (panel.getEmailEditor().isVisible());
}

TEST_F (FeedbackPanelTest, ResultTextsAndColours)
{
    // Every state except Failed, Sending and Idle included, is expected to use the green.
    const juce::Colour green (0xff5ad19a), red (0xffe98080);

    struct Case { FeedbackPanel::State state; const char* given; const char* shown; juce::Colour colour; };
    const Case cases[] = {
        { FeedbackPanel::Sent,    "",                              "Thanks. Your feedback is on its way.",        green },
        { FeedbackPanel::Sent,    "Thanks - your feedback was sent.", "Thanks - your feedback was sent.",        green },
        { FeedbackPanel::Failed,  "",                              "Could not send right now. Please try again.", red },
        { FeedbackPanel::Failed,  "Could not reach the server.",   "Could not reach the server.",                 red },
        { FeedbackPanel::Sending, "",                              "",                                            green },
        { FeedbackPanel::Idle,    "Ready",                         "Ready",                                       green },
    };

    for (const auto& c : cases)
    {
        // An empty given text falls back to a per-state default for Sent and Failed and stays
        // empty for Sending. A non-empty text is shown exactly as given.
        panel.setResult (c.state, c.given);
        EXPECT_EQ (panel.getResultText(), c.shown);
        EXPECT_EQ (panel.getResultLabel().getText(), c.shown);
        // The colour is read from the label's textColourId, so the panel is expected to set it
        // there.
        EXPECT_EQ (panel.getResultLabel().findColour (juce::Label::textColourId), c.colour) << c.shown;
    }
}

TEST_F (FeedbackPanelTest, WhileSendingTheSameTextIsNotSentTwice)
{
    // The first click sends. Once the state is Sending, both a direct send() and another click are
    // expected to be ignored, leaving one call.
    type (panel.getMessageEditor(), "hello");
    click (panel.getSendButton());
    panel.setResult (FeedbackPanel::Sending, {});
    panel.send();
    click (panel.getSendButton());
    EXPECT_EQ (sent.size(), 1u);

    // A failure keeps the texts as typed, and sending works again.
    panel.setResult (FeedbackPanel::Failed, {});
    EXPECT_EQ (panel.getMessageEditor().getText(), "hello");
    // Failed re-enables Send without any retyping.
    click (panel.getSendButton());
    EXPECT_EQ (sent.size(), 2u);
}

TEST_F (FeedbackPanelTest, SendAnotherEmptiesTheForm)
{
    type (panel.getMessageEditor(), "hello");
    panel.getReplyToggle().setToggleState (true, juce::sendNotificationSync);
    type (panel.getEmailEditor(), "me@example.org");
    // Going straight to Sent leaves the filled form underneath, so Send another must clear the
    // texts and the toggle as well as reset the state.
    panel.setResult (FeedbackPanel::Sent, {});

    click (panel.getSendAnotherButton());
    EXPECT_EQ (panel.getState(), FeedbackPanel::Idle);
    EXPECT_TRUE (panel.getMessageEditor().isEmpty());
    EXPECT_TRUE (panel.getEmailEditor().isEmpty());
    EXPECT_FALSE (panel.getReplyToggle().getToggleState());
    EXPECT_FALSE (panel.getEmailEditor().isVisible());
    EXPECT_TRUE (panel.getResultText().isEmpty());
    EXPECT_FALSE (panel.getResultLabel().isVisible());
    EXPECT_FALSE (panel.getSendButton().isEnabled());
    EXPECT_EQ (panel.getTitleLabel().getText(), "Send feedback");
}

//==============================================================================
TEST_F (FeedbackPanelTest, LayoutOfEachState)
{
    using R = juce::Rectangle<int>;
    auto& toggle = panel.getReplyToggle();

    // A 520 x 512 panel: content (28, 28, 464, 434), so its bottom is at 462.
    struct Case { const char* what; FeedbackPanel::State state; bool reply; R message, replyRow, email, result, send; };
    // Worked from the bottom up. Send is 38 tall and ends at 462, so it starts at 424, and the row
    // above ends 12 px higher at 412. The message starts at 68, 12 px under the 28 px title, and
    // takes what is left. Idle: toggle 384 to 412, message 304 tall. A reply adds the 40 px e-mail
    // at 372, with the toggle 8 px above it at 336, leaving the message 256. Failed adds a 24 px
    // result at 388, which leaves the message 220.
    const Case cases[] = {
        { "idle",             FeedbackPanel::Idle,   false, { 28, 68, 464, 304 }, { 28, 384, 464, 28 }, {}, {}, { 28, 424, 150, 38 } },
        { "idle, reply",      FeedbackPanel::Idle,   true,  { 28, 68, 464, 256 }, { 28, 336, 464, 28 }, { 28, 372, 464, 40 }, {}, { 28, 424, 150, 38 } },
        { "failed, reply",    FeedbackPanel::Failed, true,  { 28, 68, 464, 220 }, { 28, 300, 464, 28 }, { 28, 336, 464, 40 }, { 28, 388, 464, 24 }, { 28, 424, 150, 38 } },
    };

    for (const auto& c : cases)
    {
        // The state is set before the toggle, and the toggle's synchronous notification is
        // expected to redo the layout before the checks.
        panel.setResult (c.state, {});
        toggle.setToggleState (c.reply, juce::sendNotificationSync);

        EXPECT_EQ (panel.getTitleLabel().getBounds(), R (28, 28, 464, 28)) << c.what;
        EXPECT_EQ (panel.getMessageEditor().getBounds(), c.message) << c.what;
        EXPECT_EQ (toggle.getBounds(), c.replyRow) << c.what;
        EXPECT_EQ (panel.getSendButton().getBounds(), c.send) << c.what;

        // The e-mail bounds are only checked while the field is shown.
        if (c.reply)
        {
            EXPECT_EQ (panel.getEmailEditor().getBounds(), c.email) << c.what;
        }

        // Only Failed among these rows shows the result label.
        if (c.state == FeedbackPanel::Failed)
        {
            EXPECT_EQ (panel.getResultLabel().getBounds(), c.result) << c.what;
        }
    }

    // Sent: the thank-you below the title, "Send another" right under it.
    panel.setResult (FeedbackPanel::Sent, {});
    // The result sits 12 px under the title and is 60 tall. Send another starts right below it at
    // 128, the same 150 x 38 as Send.
    EXPECT_EQ (panel.getResultLabel().getBounds(), R (28, 68, 464, 60));
    EXPECT_EQ (panel.getSendAnotherButton().getBounds(), R (28, 128, 150, 38));
    EXPECT_FLOAT_EQ (panel.getResultLabel().getFont().getHeight(), 17.0f);

    // Too small for the fixed rows: the message gets nothing and nothing goes negative.
    panel.setResult (FeedbackPanel::Failed, {});
    // At 120 px wide the two 28 px margins leave 64, which is the width Send is expected to shrink
    // to. Its 38 px height stays.
    panel.setSize (120, 170);
    EXPECT_EQ (panel.getMessageEditor().getHeight(), 0);
    EXPECT_FLOAT_EQ (panel.getResultLabel().getFont().getHeight(), 14.0f);

    // Every child, hidden ones included, is checked for non-negative sizes.
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);

    EXPECT_EQ (panel.getSendButton().getBounds(), R (28, 82, 64, 38));
}
