/*
 * Runs a feedback form through four states that its owner sets. The panel only checks the message
 * and passes the trimmed texts to onSend; the owner's setResult calls move it between Idle,
 * Sending, Sent and Failed. Each change of state or input goes through updateState, which works
 * out visibility, enabled flags and labels from the state, the toggle and the message. It also
 * goes through resized, which lays out only the children the state shows.
 */
#include "ui/views/FeedbackPanel.h"

#include "ui/style/JuceCompat.h"
#include "ui/views/StackLayout.h"

namespace
{
    const juce::Colour kTextColour { 0xfff2f6f8 };
    const juce::Colour kHintColour { 0xff9aa6b8 };
    const juce::Colour kGreen { 0xff5ad19a };
    const juce::Colour kRed { 0xffe98080 };

    void styleEditor (juce::TextEditor& editor)
    {
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff10151d));
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x33ffffff));
        editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x66ffffff));
        editor.setColour (juce::TextEditor::textColourId, kTextColour);
        editor.setFont (JuceCompat::makeFont (15.0f));
    }
}

//==============================================================================
FeedbackPanel::FeedbackPanel()
{
    titleLabel.setText ("Send feedback", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, kTextColour);
    titleLabel.setFont (JuceCompat::makeFont (22.0f, juce::Font::bold));

    styleEditor (messageEditor);
    messageEditor.setMultiLine (true, true);
    messageEditor.setReturnKeyStartsNewLine (true);
    messageEditor.setTextToShowWhenEmpty ("What is working, what is not, what you wish it did...", kHintColour);
    // This runs on every keystroke, so the send button is enabled only while the message holds
    // more than white space.
    messageEditor.onTextChange = [this] { updateState(); };

    replyToggle.setColour (juce::ToggleButton::textColourId, kHintColour);
    replyToggle.setColour (juce::ToggleButton::tickColourId, kGreen);
    replyToggle.onClick = [this]
    {
        updateState();
        // The layout changes too, because the e-mail field takes a row below the toggle only while
        // the toggle is ticked.
        resized();
    };

    styleEditor (emailEditor);
    emailEditor.setMultiLine (false);
    emailEditor.setJustification (juce::Justification::centredLeft);
    emailEditor.setTextToShowWhenEmpty ("you@example.com", kHintColour);

    resultLabel.setJustificationType (juce::Justification::topLeft);
    resultLabel.setFont (JuceCompat::makeFont (15.0f));
    resultLabel.setColour (juce::Label::textColourId, kGreen);

    sendButton.onClick = [this] { send(); };
    sendAnotherButton.onClick = [this] { sendAnother(); };

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageEditor);
    addAndMakeVisible (replyToggle);
    // These are added hidden, and the updateState call at the end of the constructor decides
    // whether they show.
    addChildComponent (emailEditor);
    addChildComponent (resultLabel);
    addAndMakeVisible (sendButton);
    addChildComponent (sendAnotherButton);

    updateState();
}

FeedbackPanel::~FeedbackPanel() = default;

//==============================================================================
bool FeedbackPanel::canSend() const
{
    return messageEditor.getText().trim().isNotEmpty();
}

void FeedbackPanel::send()
{
    // The button is disabled while sending; this also stops a second post of the same text
    // from a caller that presses it programmatically.
    if (onSend == nullptr || state == Sending || ! canSend())
        return;

    const auto wantsReply = replyToggle.getToggleState();
    // A typed address is dropped while the toggle is off, so onSend gets an empty e-mail unless a
    // reply was asked for.
    const auto email = wantsReply ? emailEditor.getText().trim() : juce::String();
    // The state does not change here. Until the owner calls setResult with Sending, the button
    // stays enabled.
    onSend (messageEditor.getText().trim(), email, wantsReply);
}

void FeedbackPanel::setResult (State newState, const juce::String& text)
{
    state = newState;

    // A text from the caller wins. Otherwise Sent and Failed get their default messages, and Idle
    // or Sending clear the text. For example, setResult (Failed, {}) shows kFailedText in red.
    if (text.isNotEmpty())
        resultText = text;
    else if (state == Sent)
        resultText = kSentText;
    else if (state == Failed)
        resultText = kFailedText;
    else
        resultText = {};

    showResultText (resultText, state == Failed ? kRed : kGreen);
    updateState();
    resized();
    repaint();
}

void FeedbackPanel::sendAnother()
{
    messageEditor.clear();
    emailEditor.clear();
    // The toggle is unticked without notification, so its onClick does not run updateState and
    // resized ahead of the steps below.
    replyToggle.setToggleState (false, juce::dontSendNotification);
    state = Idle;
    resultText = {};
    showResultText ({}, kGreen);
    updateState();
    resized();
    repaint();
}

void FeedbackPanel::showResultText (const juce::String& text, juce::Colour colour)
{
    resultLabel.setText (text, juce::dontSendNotification);
    resultLabel.setColour (juce::Label::textColourId, colour);
}

void FeedbackPanel::updateState()
{
    // Sent hides the whole form. Sending keeps the form visible but locked, while Idle and Failed
    // leave it editable.
    const auto form = state != Sent;
    const auto editable = state != Sending;

    titleLabel.setText (form ? "Send feedback" : "Thanks", juce::dontSendNotification);

    messageEditor.setVisible (form);
    messageEditor.setEnabled (editable);
    replyToggle.setVisible (form);
    replyToggle.setEnabled (editable);
    emailEditor.setVisible (form && replyToggle.getToggleState());
    emailEditor.setEnabled (editable);

    sendButton.setVisible (form);
    sendButton.setEnabled (editable && canSend());
    sendButton.setButtonText (state == Sending ? "Sending..." : "Send feedback");

    resultLabel.setVisible (state == Sent || state == Failed);
    sendAnotherButton.setVisible (state == Sent);
}

//==============================================================================
void FeedbackPanel::resized()
{
    // The content area is inset 28 px on the left, top and right, and 50 px at the bottom.
    StackLayout stack ({ 28, 28, getWidth() - 56, getHeight() - 78 });

    titleLabel.setBounds (stack.takeTop (28));
    stack.skipTop (12);

    if (state == Sent)
    {
        // The Sent state returns early, so the hidden form controls keep their last bounds.
        resultLabel.setFont (JuceCompat::makeFont (17.0f));
        resultLabel.setBounds (stack.takeTop (60));
        sendAnotherButton.setBounds (stack.takeTop (38, 150));
        return;
    }

    // Outside Sent, the form is stacked upward from the bottom: the button, then the failure text,
    // the e-mail field and the toggle. The message editor takes whatever height is left.
    sendButton.setBounds (stack.takeBottom (38, 150));
    stack.skipBottom (12);

    if (state == Failed)
    {
        resultLabel.setFont (JuceCompat::makeFont (14.0f));
        resultLabel.setBounds (stack.takeBottom (24));
        stack.skipBottom (12);
    }

    if (replyToggle.getToggleState())
    {
        emailEditor.setBounds (stack.takeBottom (40));
        stack.skipBottom (8);
    }

    replyToggle.setBounds (stack.takeBottom (28));
    stack.skipBottom (12);
    messageEditor.setBounds (stack.getRemaining());
}
