<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AppState</name>
    <message>
        <source>Hold %1 to speak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press %1 to speak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting securely</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finishing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inserted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the intent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add your Deepgram API key in Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t open the system keyring to read your API key. Unlock it, then try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The API key in the keyring has characters that can&apos;t be sent. Save it again in Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The microphone stopped. Finishing what was heard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The microphone stopped. Inserted what was heard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The microphone stopped. Check the intent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The microphone stopped before any words were heard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Something went wrong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Listening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I didn&apos;t catch that</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1. Your words so far are on the clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock the keyring, then try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system keyring didn&apos;t answer. Press the shortcut to try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There&apos;s no dictation to paste yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system keyring is locked. Unlock it to use the key stored there</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system keyring didn&apos;t answer. Unlock it, then come back to this window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That key has a line break or a character no Deepgram key has. Copy the key alone and paste it again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That is far longer than a Deepgram key. Copy the key alone and paste it again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chosen microphone not found · using the default</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AudioCapture</name>
    <message>
        <source>The audio server didn&apos;t respond in time. Try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audio server wouldn&apos;t record from the microphone. Try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No microphone is available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The microphone audio format isn&apos;t supported</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Autostart</name>
    <message>
        <source>Couldn&apos;t remove %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orivox can&apos;t start itself at login from %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t create %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write the autostart entry: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DictationHistory</name>
    <message>
        <source>Inserted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not finished</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryList</name>
    <message>
        <source>History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search dictations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>History is off. Turn on “Keep History” in Settings to keep what you dictate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What you dictate shows up here, so no words are lost.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No dictation holds these words.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show less</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HomeTexts</name>
    <message>
        <source>Listening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Structuring your prompt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the intent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Prompt inserted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Needs attention</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your prompt will appear at the active cursor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release when you&apos;re finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press again when you&apos;re finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finishing the transcript</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready for the next one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click here, activate Orivox, and describe what you want to build…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Practice area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press %1 to insert or Escape to cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HomeView</name>
    <message>
        <source>Ready wherever you type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is a safe test area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accessibility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orivox Engine, Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orivox Engine, Setup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orivox Engine</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IntentCheck</name>
    <message>
        <source>The desired outcome may need one more detail.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One part sounds open to interpretation.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IntentCheckView</name>
    <message>
        <source>Intent check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>INTENT CHECK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Is this what you want the agent to do?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GOAL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>REQUIREMENTS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>POSSIBLE GAP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Insert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing is inserted until you confirm</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KeyRoutes</name>
    <message>
        <source>Detects the shortcut and inserts at your cursor.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asking the desktop to bind %1 for Orivox.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop binds Orivox&apos;s shortcut through its GlobalShortcuts portal. Change it in the desktop&apos;s shortcut settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop bound %1 to Orivox through its GlobalShortcuts portal. Change it in the desktop&apos;s shortcut settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orivox sees the shortcut on the keyboards in /dev/input.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop already uses %1 for %2. Record another shortcut, or bind “orivox --toggle” to a key in the desktop&apos;s keyboard settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The shortcut works only in Orivox&apos;s own windows (%1). Bind “orivox --toggle” to a key in the desktop&apos;s keyboard settings, or join the “input” group.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pastes through XTest.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pastes through a uinput keyboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pastes through the desktop&apos;s RemoteDesktop portal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing can paste without a display.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Keyring</name>
    <message>
        <source>The system keyring couldn&apos;t save the key (error %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system keyring couldn&apos;t save the key: %1 (error %2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MenuBar</name>
    <message>
        <source>Open Orivox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orivox Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Orivox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste Last Dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Listening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Working</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the intent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inserted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Needs attention</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orivox — %1</source>
        <comment>the tray&apos;s tooltip: its state</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingFeature</name>
    <message>
        <source>%1, %2</source>
        <comment>a feature, then what it means</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingFlow</name>
    <message>
        <source>Connect Deepgram.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Two permissions. Nothing more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try your first prompt.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orivox listens only after you activate it and uses Accessibility to insert text into the app you&apos;re using.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Using Orivox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A Deepgram key is required to transcribe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold to speak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press to start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deepgram key saved securely</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click below, hold %1, and speak. Release %1 when you&apos;re done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click below, press %1, and speak. Press %1 again when you&apos;re done.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingHeader</name>
    <message>
        <source>Step %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingKeyStep</name>
    <message>
        <source>Paste your Deepgram API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Deepgram Console</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingNavigation</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingPermissionRow</name>
    <message>
        <source>Allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingPermissionsStep</name>
    <message>
        <source>Microphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture your voice during active dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accessibility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Fn globally and paste at the cursor</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingTestStep</name>
    <message>
        <source>Orivox is ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2</source>
        <comment>a key, then what it does</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingWelcomeStep</name>
    <message>
        <source>Speak. Structure. Ship.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Live streaming</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Focused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Intent preserved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bring your own key</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OverlayTexts</name>
    <message>
        <source>Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release %1 · Esc cancels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press %1 to finish · Esc cancels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finishing your prompt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+ %1 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2</source>
        <comment>a key, then what it does</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press %1 to finish</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PermissionRow</name>
    <message>
        <source>%1, allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, not allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PlatformWords</name>
    <message>
        <source>No keyboard on this desktop reports Fn: choose another shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fn can&apos;t be read here: join the “input” group and log in again, or choose another shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orivox streams active dictation directly to Deepgram. Your key is stored securely in the system keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After enabling Accessibility, return to Orivox. After joining the input group, log out and back in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key saved in the system keyring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fast voice-to-prompt for your desktop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio is sent to Deepgram only while dictating. Your API key stays in the system keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold %1 anywhere on your desktop. Speak naturally, then let go to place a structured prompt at your cursor.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press %1 anywhere on your desktop. Speak naturally, then press it again to place a structured prompt at your cursor.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsTexts</name>
    <message>
        <source>Key removed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Required for transcription</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold to speak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tap to toggle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold while speaking, release to finish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press once to start, once to finish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold to speak. Hold while speaking, release to finish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tap to toggle. Press once to start, once to finish</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Activation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Fn alone, a function key, or a key with modifiers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press Escape while listening to cancel without inserting text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Orivox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Intent Check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm the goal and requirements before anything is inserted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Orivox in the background when you log in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transcription engine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Streams active dictation using your own account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deepgram BYOK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>History and Sounds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep your last 200 dictations on this computer, so no words are lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sound Cues</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A short sound from your desktop’s theme when listening starts, when the text is inserted and when something fails</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Put back what the clipboard held once the text is pasted. A paste that fails leaves the text there</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dictation history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deepgram API Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste a new API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deepgram API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Captures audio only during an active dictation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accessibility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use a key held with Ctrl, Alt, Shift or Super</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press Escape in Orivox&apos;s windows to cancel. Elsewhere the desktop keeps Escape to itself: bind “orivox --cancel” to a key in its keyboard settings.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Orivox Settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SpeechPanel</name>
    <message>
        <source>Speech</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Where dictation listens</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone, %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone level</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What you speak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vocabulary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Names, product words and terms to favour, one per line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add words or phrases, one per line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vocabulary to add, one entry per line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language, %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SpeechService</name>
    <message>
        <source>Speech service isn&apos;t connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No speech was transcribed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The speech service sent more than this app can read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The speech service rejected the API key. Check it in Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The speech service is unavailable right now (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The speech service refused the connection (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection to the speech service was lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The speech service refused the connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The speech service didn&apos;t answer in time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t reach the speech service</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SpeechTexts</name>
    <message>
        <source>Works for English only; other languages are pasted as spoken</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deepgram streaming with your securely stored API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deepgram streaming in %1 with your securely stored API key</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusTile</name>
    <message>
        <source>%1, Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, Setup</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TextInsertion</name>
    <message>
        <source>Allow Accessibility access, then try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t paste into the active application</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orivox::ShortcutRecorder</name>
    <message>
        <source>Change dictation shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change dictation shortcut
Fn cannot be recorded here: no keyboard Orivox may read reports the Fn key. Use a key with Ctrl, Alt, Shift or Super instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>press shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 alone would stop working as %1 in every other application. Hold Ctrl, Alt, Shift or Super with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 alone would stop typing it in every other application. Hold Ctrl, Alt, Shift or Super with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 pastes, in Orivox and in the applications it types into. Choose another shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose another shortcut: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change dictation shortcut
This desktop binds the shortcut itself: record a key held with Ctrl, Alt, Shift or Super. Fn and a modifier alone cannot be bound here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop binds Orivox&apos;s shortcut itself and can bind only a key held with Ctrl, Alt, Shift or Super: Fn never reaches it, and a modifier alone cannot be bound.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
