#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/style/WhirlyPanel.h"

#include <functional>

//==============================================================================
/** The "Feedback" tab of the settings sheet, drawn as a card: a message, an optional wish to
    be e-mailed back with the address, and "Send feedback".

    The panel does no networking: "Send feedback" hands the trimmed texts to onSend, and the
    owner reports the outcome with setResult (Sending while the post runs, then Sent or
    Failed). Sent replaces the form with a thank-you and "Send another", which empties the
    form; Failed keeps the form as typed, with the reason above the button, so the user can
    send again.

    Message thread only.
*/
class FeedbackPanel final : public WhirlyPanel
{
public:
    enum State
    {
        Idle = 0,
        Sending = 1,
        Sent = 2,
        Failed = 3
    };

    FeedbackPanel();
    ~FeedbackPanel() override;

    /** Receives (message, email, wantsReply): both texts trimmed, the e-mail empty unless the
        user asked for a reply.
    */
    std::function<void (const juce::String& message, const juce::String& email, bool wantsReply)> onSend;

    /** Shows a state: Sent and Failed show the text in green or red (a default text when it is
        empty); Sending disables the form; Idle shows the form. The owner calls it with Sending
        when it starts sending and with Sent or Failed when the answer comes.
    */
    void setResult (State newState, const juce::String& text);

    /** Shows, hides, enables and labels the children for the current state. */
    void updateState();

    /** True when the message holds more than white space. */
    bool canSend() const;

    /** The send button's action: calls onSend when there is something to send and nothing is
        being sent already.
    */
    void send();

    State getState() const noexcept                     { return state; }
    const juce::String& getResultText() const noexcept  { return resultText; }

    static constexpr const char* kSentText = "Thanks. Your feedback is on its way.";
    static constexpr const char* kFailedText = "Could not send right now. Please try again.";

    //==============================================================================
    juce::Label& getTitleLabel() noexcept               { return titleLabel; }
    juce::TextEditor& getMessageEditor() noexcept       { return messageEditor; }
    juce::ToggleButton& getReplyToggle() noexcept       { return replyToggle; }
    juce::TextEditor& getEmailEditor() noexcept         { return emailEditor; }
    juce::Label& getResultLabel() noexcept              { return resultLabel; }
    juce::TextButton& getSendButton() noexcept          { return sendButton; }
    juce::TextButton& getSendAnotherButton() noexcept   { return sendAnotherButton; }

    //==============================================================================
    void resized() override;

private:
    void sendAnother();
    void showResultText (const juce::String& text, juce::Colour colour);

    State state = Idle;
    juce::String resultText;
    juce::Label titleLabel;
    juce::TextEditor messageEditor;
    juce::ToggleButton replyToggle { "Let me email you back about this" };
    juce::TextEditor emailEditor;
    juce::Label resultLabel;
    juce::TextButton sendButton { "Send feedback" };
    juce::TextButton sendAnotherButton { "Send another" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackPanel)
};
