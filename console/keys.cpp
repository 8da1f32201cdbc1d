#include "console/keys.h"

namespace console {

// An empty KeyString means "no key", so it is never queued.
void Push(KeyQueue& queue, KeyString key) {
    if (key.empty() || queue.count == KeyQueue::kCapacity) return;
    queue.keys[(queue.head + queue.count) % KeyQueue::kCapacity] = key;
    ++queue.count;
}

KeyString Pop(KeyQueue& queue) {
    if (queue.count == 0) return {};
    const KeyString key = queue.keys[queue.head];
    queue.keys[queue.head].clear();
    queue.head = (queue.head + 1) % KeyQueue::kCapacity;
    --queue.count;
    return key;
}

}  // namespace console
