// The key tree: sorted, case-blind lists of keys and values, their lookup,
// insertion, deep copy and release.  Every list is kept sorted by
// KeyNameCompare, so a search stops at the first name that sorts after the
// one sought, and a new entry goes in at exactly that place.
#include "config/key_tree.h"

#include <cstring>
#include <string>

#include "baseutil/memory.h"
#include "config/internal/bounded_copy.h"
#include "config/internal/key_release.h"
#include "config/internal/key_path.h"

using mapgrid::config::CopyBounded;
using mapgrid::config::KeyPathComponents;

namespace {

// Bytes outside A-Z, those above 127 included, pass unchanged whatever the locale. Folding down
// rather than up matters for order: '_' (95) lies below 'a' (97) but above 'Z' (90).
inline unsigned char Fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

char* CopyName(const char* text) { return custom_strdup(text ? text : "", "KeyRoot name"); }

// The text a value stores for `text`: one that starts with a line end is
// stored as the empty text.
const char* StoredText(const char* text) {
  // Just the first character decides: "\nabc" becomes "", while "abc\n" stays whole. The result
  // may be the caller's own pointer, so it has to be duplicated before it is kept.
  if (!text || text[0] == '\n') return "";
  return text;
}

// KeyValue has no destructor, so both strings must be freed by hand before the delete. The value
// must already be out of its list, or its list be going too.
void ReleaseValue(KeyValue* value) {
  custom_free(value->name);
  custom_free(value->sValue);
  delete value;
}

void ReleaseValues(KeyValue* first) { mapgrid::config::ReleaseValueList(first); }

KeyValue* CopyValues(const KeyValue* from) {
  KeyValue* first = nullptr;
  // Appending through the tail link keeps the source order, so the copy is sorted without a single
  // comparison.
  KeyValue** tail = &first;
  for (; from; from = from->next) {
    KeyValue* v = new KeyValue{CopyName(from->name), from->flags, from->lValue,
                               from->sValue ? custom_strdup(from->sValue, "KeyValue text") : nullptr,
                               nullptr};
    *tail = v;
    tail = &v->next;
  }
  return first;
}

// Copies `from` and its following siblings, each with its values and
// subtree.
KeyRoot* CopyChain(const KeyRoot* from) {
  // Siblings are walked in a loop and recursion goes down a level only for sub-keys, so stack use
  // grows with nesting depth, not with list length.
  KeyRoot* first = nullptr;
  KeyRoot** tail = &first;
  for (; from; from = from->next) {
    KeyRoot* k = new KeyRoot(from->name);
    k->values = CopyValues(from->values);
    k->child = CopyChain(from->child);
    *tail = k;
    tail = &k->next;
  }
  return first;
}

// The link in the sorted list *list (keys or values) where an entry called
// `name` is or would be inserted: *link is the entry itself when it exists.
template <typename Entry>
Entry** FindLink(Entry** list, const char* name, bool* found) {
  // Working with the link instead of the entry makes the head no special case: inserting and
  // unlinking are each one write through the result. In the list a, c a search for "b" passes a,
  // stops at c and returns the address of a's next field, which is where b belongs.
  Entry** link = list;
  while (*link) {
    int c = KeyNameCompare((*link)->name, name);
    if (c == 0) {
      *found = true;
      return link;
    }
    if (c > 0) break;
    link = &(*link)->next;
  }
  *found = false;
  return link;
}

}  // namespace

void mapgrid::config::ReleaseValueList(KeyValue* first) {
  while (first) {
    // The successor has to be read before the release frees the value that holds it.
    KeyValue* next = first->next;
    ReleaseValue(first);
    first = next;
  }
}

bool mapgrid::config::RemoveValue(KeyRoot* key, const char* name) {
  if (!key || !name) return false;
  bool found = false;
  KeyValue** link = FindLink(&key->values, name, &found);
  if (!found) return false;
  KeyValue* value = *link;
  *link = value->next;
  ReleaseValue(value);
  return true;
}

bool mapgrid::config::RemoveKey(KeyRoot** list, const char* path) {
  if (!list) return false;
  KeyPathComponents components(path);
  std::string component;
  if (!components.Next(&component)) return false;
  for (;;) {
    bool found = false;
    KeyRoot** link = FindLink(list, component.c_str(), &found);
    if (!found) return false;
    KeyRoot* key = *link;
    // Looking ahead tells whether this key is the target or just a step. For "a\b", a is found and
    // b is still to come, so the search moves to a's children; there b is last and gets unlinked.
    if (!components.Next(&component)) {
      *link = key->next;
      // TreeRelease follows next, so without this the siblings that stay in the list would be
      // freed as well.
      key->next = nullptr;
      TreeRelease(key);
      return true;
    }
    list = &key->child;
  }
}

int KeyNameCompare(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  // Testing x alone is enough: if b ends first, its 0 differs from the other byte and the loop
  // stops. "Ab" against "abc" stops after two characters and gives 0 - 'c', which is negative.
  while (*x && Fold(*x) == Fold(*y)) {
    ++x;
    ++y;
  }
  return static_cast<int>(Fold(*x)) - static_cast<int>(Fold(*y));
}

void* KeyValue::operator new(size_t size) {
  return custom_malloc(static_cast<unsigned>(size), "KeyValue", false);
}
// This must stay paired with the operator new above, since the block comes from custom_malloc and
// not from the global heap functions.
void KeyValue::operator delete(void* block) { custom_free(block); }

void* KeyRoot::operator new(size_t size) {
  return custom_malloc(static_cast<unsigned>(size), "KeyRoot", false);
}
void KeyRoot::operator delete(void* block) { custom_free(block); }

KeyRoot::KeyRoot(const char* keyName)
    : name(CopyName(keyName)), values(nullptr), next(nullptr), child(nullptr) {}

KeyRoot::KeyRoot(const KeyRoot& other)
    : name(nullptr), values(nullptr), next(nullptr), child(nullptr) {
  // CopyKey releases what the key held, so the pointers have to be null before this call.
  CopyKey(other);
}

KeyRoot& KeyRoot::operator=(const KeyRoot& other) {
  CopyKey(other);
  return *this;
}

void KeyRoot::CopyKey(const KeyRoot& other) {
  if (&other == this) return;
  // Copy first: other may lie inside what this key is about to release.
  char* newName = CopyName(other.name);
  KeyValue* newValues = CopyValues(other.values);
  KeyRoot* newChild = CopyChain(other.child);
  // The following siblings come along too, so copying one key out of a list copies the rest of
  // that list.
  KeyRoot* newNext = CopyChain(other.next);
  // From here on, pointers to this key's former values, sub-keys and following siblings are
  // dangling, and other itself may be among them.
  ReleaseValues(values);
  TreeRelease(child);
  TreeRelease(next);
  custom_free(name);
  name = newName;
  values = newValues;
  child = newChild;
  next = newNext;
}

KeyRoot::~KeyRoot() { custom_free(name); }

bool KeyRoot::AddValue(const char* valueName, long flags, long lValue, const char* sValue) {
  if (!valueName) return false;
  // Narrowing before the comparison matters where long has 64 bits: a wider number would otherwise
  // never equal the stored one and every call would report a change.
  const int32_t newFlags = static_cast<int32_t>(flags);
  bool found = false;
  KeyValue** link = FindLink(&values, valueName, &found);
  bool changed = false;
  if (!found) {
    *link = new KeyValue{CopyName(valueName), 0, 0, nullptr, *link};
    changed = true;
  }
  KeyValue* v = *link;
  // The whole word is compared, form bit included, so going from 2 to 0x12 counts as a change even
  // when the number stays the same.
  if (v->flags != newFlags) {
    v->flags = newFlags;
    changed = true;
  }
  // The mask drops the form bit, so 0x12 is handled as kind 2.
  switch (newFlags & KEYVALUE_KIND_MASK) {
    case KEYVALUE_NUMBER:
      if (v->lValue != static_cast<int32_t>(lValue)) {
        v->lValue = static_cast<int32_t>(lValue);
        changed = true;
      }
      break;
    case KEYVALUE_TEXT: {
      const char* text = StoredText(sValue);
      // A null text differs even from "", so the first text set is allocated even when it is
      // empty.
      if (!v->sValue || std::strcmp(v->sValue, text) != 0) {
        custom_free(v->sValue);
        v->sValue = custom_strdup(text, "KeyValue text");
        changed = true;
      }
      break;
    }
    // Other kinds store their flags and leave number and text as they were.
    default:
      break;
  }
  return changed;
}

void KeyRoot::AddLong(const char* valueName, long value) {
  AddValue(valueName, KEYVALUE_NUMBER, value, "");
}

void KeyRoot::AddString(const char* valueName, const char* text) {
  AddValue(valueName, KEYVALUE_TEXT, 0, text);
}

KeyRoot* KeyRoot::FindRoot(const char* path) const {
  KeyPathComponents components(path);
  std::string component;
  // The cast serves FindLink, which takes a modifiable link; the lookup writes nothing to the
  // tree.
  KeyRoot* list = const_cast<KeyRoot*>(this);
  KeyRoot* key = nullptr;
  while (components.Next(&component)) {
    bool found = false;
    KeyRoot** link = FindLink(&list, component.c_str(), &found);
    if (!found) return nullptr;
    // The link may be the address of the local list itself, so the key must be read before list is
    // moved on.
    key = *link;
    list = key->child;
  }
  return key;
}

KeyValue* KeyRoot::GetValue(const char* valueName) {
  if (!valueName) return nullptr;
  bool found = false;
  KeyValue** link = FindLink(&values, valueName, &found);
  // On a miss the link leads to the next greater value or null, so found has to decide and not the
  // pointer.
  return found ? *link : nullptr;
}

bool KeyRoot::GetLong(const char* valueName, int* out) {
  KeyValue* v = GetValue(valueName);
  if (!v || (v->flags & KEYVALUE_KIND_MASK) != KEYVALUE_NUMBER) return false;
  if (out) *out = v->lValue;
  return true;
}

bool KeyRoot::GetString(const char* valueName, char* buf, int len) {
  KeyValue* v = GetValue(valueName);
  // The kind is tested because a value that was turned into a number can still hold its earlier
  // text.
  if (!v || (v->flags & KEYVALUE_KIND_MASK) != KEYVALUE_TEXT) return false;
  CopyBounded(buf, len, v->sValue);
  return true;
}

KeyRoot* KeyCreate(KeyRoot** list, const char* path) {
  if (!list) return nullptr;
  KeyPathComponents components(path);
  std::string component;
  KeyRoot* key = nullptr;
  while (components.Next(&component)) {
    bool found = false;
    KeyRoot** link = FindLink(list, component.c_str(), &found);
    // An existing key is reused with the spelling it was created with: "MAPS" finds "Maps" and
    // does not rename it. Below a newly created key the child list is empty, so the remaining
    // components are all created.
    if (!found) {
      KeyRoot* created = new KeyRoot(component.c_str());
      created->next = *link;
      *link = created;
    }
    key = *link;
    list = &key->child;
  }
  return key;
}

bool KeyAddValue(KeyRoot** list, const char* path, const char* name, long flags, long lValue,
                 const char* sValue) {
  // The key is created before the value is looked at, so it stays in the tree even when a null
  // name makes AddValue return false.
  KeyRoot* key = KeyCreate(list, path);
  return key && key->AddValue(name, flags, lValue, sValue);
}

void TreeDeleteBullShit(KeyRoot* first) {
  for (KeyRoot* k = first; k; k = k->next) {
    ReleaseValues(k->values);
    // The key lives on, so its pointers must be cleared or a later lookup would walk freed memory.
    k->values = nullptr;
    TreeRelease(k->child);
    k->child = nullptr;
  }
}

void TreeRelease(KeyRoot* first) {
  while (first) {
    KeyRoot* next = first->next;
    ReleaseValues(first->values);
    // Values and subtree go first because the delete frees only the name and the key, after which
    // they could not be reached.
    TreeRelease(first->child);
    delete first;
    first = next;
  }
}
