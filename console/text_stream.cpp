/*
 * Gathers printed text in a buffer, wrapping it by the tracked column, so that many short prints
 * reach the descriptor as few large writes.
 */
#include "console/text_stream.h"

#include <cstring>

#include "host/system_calls.h"

namespace console {
namespace {

void Append(TextStream& stream, std::string_view bytes) {
    // The flush makes enough room because no caller passes more than one row, 80 characters.
    if (stream.count + bytes.size() > stream.buffer.size()) StreamFlush(stream);
    std::memcpy(stream.buffer.data() + stream.count, bytes.data(), bytes.size());
    stream.count += bytes.size();
}

}  // namespace

void StreamPrint(TextStream& stream, std::string_view text) {
    // Appended a row's worth at a time: the stream carries every key's output in batch use.
    if (text.size() <= static_cast<std::size_t>(kColumns + 1 - stream.column)) {
        Append(stream, text);
        stream.column += static_cast<int>(text.size());
        return;
    }
    while (!text.empty()) {
        // Column 81 is a full row whose line end is still owed, paid only when more text comes: 85
        // characters from column 1 leave column 6, but 80 leave 81.
        if (stream.column == kColumns + 1) StreamLineEnd(stream);
        const std::string_view piece =
            text.substr(0, static_cast<std::size_t>(kColumns + 1 - stream.column));
        Append(stream, piece);
        stream.column += static_cast<int>(piece.size());
        text.remove_prefix(piece.size());
    }
}

void StreamLineEnd(TextStream& stream) {
    Append(stream, "\r\n");
    stream.column = 1;
    if (stream.count >= TextStream::kChunk) StreamFlush(stream);
}

void StreamFlush(TextStream& stream) {
    host::WriteAll(stream.fd, std::string_view(stream.buffer.data(), stream.count));
    stream.count = 0;
}

}  // namespace console
