/*
 * Runs Python's json module in a child process over a temporary file holding the document and
 * turns its printed output into "path (type) = value" lines. The script rejects duplicate keys and
 * NaN or Infinity, walks objects and arrays in document order, and prints each leaf with its UTF-8
 * text in hex, so tabs, newlines and other control characters survive the line-based output. The
 * String overload only converts to UTF-8 bytes and calls the MemoryBlock overload.
 */
#include "StrictJsonReader.h"

namespace
{
    // Prints every value as "path<TAB>type<TAB>hex of its UTF-8 text", so that the C++ side can
    // recover strings with control characters exactly.
    const char* const kReaderScript = R"PY(
import json, sys

class Pairs(list):
    pass

def object_hook(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key")
    return Pairs(items)

def reject_constant(name):
    raise ValueError("not JSON: " + name)

def emit(path, kind, text):
    print(path + "\t" + kind + "\t" + text.encode("utf-8", "surrogatepass").hex())

def walk(path, value):
    if isinstance(value, Pairs):
        for key, item in value:
            walk(path + "/" + key if path else key, item)
    elif isinstance(value, list):
        for index, item in enumerate(value):
            walk(path + "[" + str(index) + "]", item)
    elif isinstance(value, bool):
        emit(path, "bool", "true" if value else "false")
    elif value is None:
        emit(path, "null", "")
    elif isinstance(value, str):
        emit(path, "string", value)
    else:
        emit(path, "number", repr(value))

try:
    text = open(sys.argv[1], "rb").read().decode("utf-8")
    document = json.loads(text, object_pairs_hook=object_hook, parse_constant=reject_constant)
except Exception as error:
    print("REJECTED: " + str(error))
    sys.exit(3)

walk("", document)
)PY";
}

StrictJsonReader::Result StrictJsonReader::read (const juce::String& document)
{
    return read (juce::MemoryBlock (document.toRawUTF8(), document.getNumBytesAsUTF8()));
}

StrictJsonReader::Result StrictJsonReader::read (const juce::MemoryBlock& document)
{
    Result result;
    juce::TemporaryFile file (".json");

    // The bytes are written unchanged, so invalid UTF-8 reaches the parser and is rejected there.
    if (! file.getFile().replaceWithData (document.getData(), document.getSize()))
    {
        result.error = "cannot write " + file.getFile().getFullPathName();
        return result;
    }

    juce::ChildProcess python;

    if (! python.start (juce::StringArray { "python3", "-c", kReaderScript, file.getFile().getFullPathName() }))
    {
        result.error = "cannot start python3";
        return result;
    }

    // Output is read to its end before waiting, so the child cannot stall on a full pipe; the 10 s
    // wait then covers only its exit.
    const auto output = python.readAllProcessOutput();

    if (! python.waitForProcessToFinish (10000))
    {
        python.kill();
        result.error = "python3 did not finish";
        return result;
    }

    // A non-zero exit, such as 3 for a rejected document, puts the script's own message, trimmed,
    // into error.
    if (python.getExitCode() != 0)
    {
        result.error = output.trim();
        return result;
    }

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (line.isEmpty())
            continue;

        // Each line holds path, type and hex text separated by tabs; anything else stops the read
        // with an error.
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});

        if (fields.size() != 3)
        {
            result.error = "unexpected reader output: " + line;
            return result;
        }

        juce::MemoryBlock utf8;
        // Hex decoding restores the exact UTF-8 bytes; a null's empty field gives an empty value
        // text.
        utf8.loadFromHexString (fields[2]);
        result.values.add (fields[0] + " (" + fields[1] + ") = "
                           + juce::String::fromUTF8 (static_cast<const char*> (utf8.getData()), (int) utf8.getSize()));
    }

    result.ok = true;
    return result;
}
