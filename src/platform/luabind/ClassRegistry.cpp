// The runtime side of Class<T>: class tables and metatables, the shared trampolines, host objects
// in userdata, identity and the destroyed test.
//
// Lua layout of one class "A.B.Name":
//   global A.B.Name        class table: static functions, enums, Name(...) / Name.New(...)
//     metatable            __index/__newindex: static properties; __call: constructor
//   instance metatable     __gc, __tostring, __name, __newindex (properties), __index:
//                            - the members table itself while no class in the chain has
//                              properties (method lookup stays inside the VM), else
//                            - InstanceIndex, which walks the chain for methods and properties
//   members table          name -> method closure | light userdata Property*; its metatable's
//                          __index is the base class's members table. A bound method is a
//                          Property whose getter makes a closure holding the object.
//
// Every trampoline has the same shape: an inner function that may hold C++ objects and catches
// everything, and the lua_CFunction itself, which raises the stored message with none alive. Each
// entry checks its stack balance (StackCheck) on every normal exit.
#include <cstring>

#include "platform/engine/core/Console.h"
#include "platform/engine/core/Object.h"
#include "platform/luabind/EnvState.h"
#include "platform/luabind/ScriptError.h"
#include "platform/luabind/Stack.h"
#include "platform/luabind/StackCheck.h"

namespace luabind::detail {
namespace {

const char* const kDestroyed = "destroyed";

// The engineObject test comes first because a class registered without that converter has no
// destroyed state: its boxes count as alive here. The converter expects b->ptr to be of b->cls's
// type, so the two fields must always change together.
bool IsDestroyedBox(const Box* b) {
    return b->cls->engineObject != nullptr && b->cls->engineObject(b->ptr)->IsDestroyed();
}

// Level 0 is the running trampoline, so level 1 is the code that called it. A script caller gives
// a prefix such as "main.lua:12: "; a C caller has no current line, and the prefix is then empty.
std::string Where(lua_State* L) {
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0) {
        return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
    }
    return {};
}

// Lists what the caller really passed, for the overload error: with self at 1, base 2 and the
// arguments 5 and "a", this gives "(number, string)". Host objects show their class name.
std::string ArgList(lua_State* L, int base) {
    std::string s;
    for (int i = base; i <= lua_gettop(L); ++i) {
        if (!s.empty()) s += ", ";
        s += TypeNameAt(L, i);
    }
    return "(" + s + ")";
}

// The object at index 1 as cls's type; throws for anything else.
void* CheckSelf(lua_State* L, const OverloadSet& set) {
    Box* b = ToBox(L, 1);
    if (b != nullptr) {
        // The exact class needs no pointer adjustment. A destroyed object falls out of either of
        // the first two branches with b still set, which selects the "destroyed" message below.
        if (b->cls == set.cls) {
            if (b->cls->engineObject == nullptr || !IsDestroyedBox(b)) return b->ptr;
        } else if (void* p = CastTo(b->cls, b->ptr, set.cls)) {
            if (!IsDestroyedBox(b)) return p;
        } else {
            // Clearing b marks a live box of an unrelated class, so the "bad self" message is used
            // for it, as for a value that is no box at all.
            b = nullptr;
        }
        if (b != nullptr) throw std::runtime_error("calling '" + set.name + "' on a destroyed " + b->cls->name);
    }
    throw std::runtime_error("calling '" + set.name + "' on bad self (" + set.cls->name + " expected, got " +
                             TypeNameAt(L, 1) + ")");
}

// Picks the overload for the arguments from base to the top of the stack. The count must match
// exactly, and a trailing nil counts as an argument: with self at 1 and two arguments, top is 3,
// base is 2 and n is 2.
const Callable& Choose(lua_State* L, const OverloadSet& set, int base) {
    const int n = lua_gettop(L) - base + 1;
    // A lone overload is not scored. Its own argument conversion then fails on the exact argument,
    // which gives a more precise message than "no overload".
    if (set.overloads.size() == 1) {
        const Callable& only = *set.overloads.front();
        if (only.arity() != n) {
            throw std::runtime_error("'" + set.name + "' takes " + std::to_string(only.arity()) + " argument" +
                                     (only.arity() == 1 ? "" : "s") + ", got " + std::to_string(n));
        }
        return only;
    }
    const Callable* best = nullptr;
    int bestScore = 0;
    for (const auto& fn : set.overloads) {
        if (fn->arity() != n) continue;
        const int score = fn->Score(L, base);
        // Starting from 0 keeps out overloads that do not fit, since those score 0. The strict
        // comparison lets the overload registered first win a tie.
        if (score > bestScore) {
            best = fn.get();
            bestScore = score;
        }
    }
    if (best == nullptr) throw std::runtime_error("no overload of '" + set.name + "' takes " + ArgList(L, base));
    return *best;
}

// ArgError carries an absolute stack index, while scripts count from the first argument after
// self: index 3 with base 2 is reported as argument #2.
void FailArg(lua_State* L, const std::string& name, const ArgError& e, int base) {
    SetError(L, "bad argument #" + std::to_string(e.index - base + 1) + " to '" + name + "' (" + e.text + ")");
}

// Inside a trampoline's catch (...): turns the exception in flight into the message RaiseError
// will raise. Argument errors are worded by the caller, other host errors get `prefix`.
template <class OnArgError>
void SetHostError(lua_State* L, const std::string& prefix, OnArgError onArgError) noexcept {
    // Rethrowing lets one function sort the exception by type for each trampoline. It works only
    // while a handler is active, so this must be called from inside a catch block.
    try {
        throw;
    } catch (const ArgError& e) {
        onArgError(e);
    } catch (const ScriptError& e) {
        // A ScriptError's message is stored as it is, without the prefix and without a script
        // position in front.
        SetError(L, e.message(), false);
    } catch (const std::exception& e) {
        SetError(L, prefix + e.what());
    } catch (...) {
        SetError(L, prefix + "unknown host error");
    }
}

// Shared body of the method, constructor and bound method trampolines. It needs the OverloadSet*
// in upvalue 1 and returns the number of results, or -1 after storing a message for RaiseError.
// With a self at index 1 the arguments start at 2, otherwise at 1.
int RunMethod(lua_State* L, bool dropFirst) noexcept {
    const auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
    StackCheck stack(L, "method trampoline");
    int base = 1;
    try {
        if (dropFirst) {
            lua_remove(L, 1);  // the class table of a __call
            // Tells the balance check about the removed value, which would otherwise count as a
            // missing one.
            stack.Shift(-1);
        }
        void* self = nullptr;
        if (!set->isStatic) {
            self = CheckSelf(L, *set);
            base = 2;
        }
        return stack.Returning(Choose(L, *set, base).Call(L, self, base));
    } catch (...) {
        SetHostError(L, set->name + ": ", [&](const ArgError& e) { FailArg(L, set->name, e, base); });
    }
    // A result count is zero or more, so -1 cannot be mistaken for one.
    return -1;
}

// RaiseError is called only once RunMethod has returned, because lua_error may leave by longjmp,
// which runs no C++ destructors.
int MethodTrampoline(lua_State* L) {
    const int n = RunMethod(L, false);
    if (n >= 0) return n;
    return RaiseError(L);
}

// Serves Name(...): Lua hands __call the called table as the first argument, so Name(5) arrives as
// the class table and 5. Removing the table gives the constructor the same stack as Name.New(5).
int CallTrampoline(lua_State* L) {
    const int n = RunMethod(L, true);
    if (n >= 0) return n;
    return RaiseError(L);
}

// A bound method: upvalues [1] OverloadSet* [2] the object it was read from, which becomes self.
int BoundMethodTrampoline(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(2));
    // Puts the stored object below the arguments, so f(5) looks to RunMethod just like
    // obj:Name(5). This must happen before RunMethod starts its stack check.
    lua_insert(L, 1);
    const int n = RunMethod(L, false);
    if (n >= 0) return n;
    return RaiseError(L);
}

// The property getter of a bound method: [1] object [2] key -> the closure.
class BoundMethodGetter final : public Callable {
public:
    // The set is borrowed: it belongs to the methods map of the class, and the closures made here
    // point at it too.
    explicit BoundMethodGetter(OverloadSet* set) : Callable(0), set_(set) {}
    int Call(lua_State* L, void*, int) const override {
        lua_pushlightuserdata(L, set_);
        // The userdata itself is captured, not the self pointer, so the box stays reachable for as
        // long as the script holds the function. The object must therefore still be at index 1
        // when the getter runs.
        lua_pushvalue(L, 1);
        lua_pushcclosure(L, &BoundMethodTrampoline, 2);
        return 1;
    }
    int Score(lua_State*, int) const override { return 1; }

private:
    OverloadSet* set_;
};

// Finds `key` (at index 2) in the members of b's class chain; pushes the entry or nothing.
bool FindMember(lua_State* L, const Box* b) {
    // Goes from the most derived class upwards, so a derived member hides a base one of the same
    // name. Raw reads keep each step to one class's own table and leave the members tables'
    // __index out of it.
    for (const ClassInfo* c = b->cls; c != nullptr; c = c->base) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, c->members);
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            // Drops the members table from under the entry, so a hit adds exactly one value to the
            // stack and a miss adds none.
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 2);
    }
    return false;
}

// Body of the instance __index and __newindex. The type of the member entry decides the case:
// light userdata is a Property, whose accessor is run, and anything else is a method, which can be
// read but not assigned. Returns the result count, or -1 with the message stored.
int RunProperty(lua_State* L, bool write) noexcept {
    // [1] object [2] key ([3] value)
    StackCheck stack(L, write ? "property write" : "property read");
    std::string name = "?";
    try {
        Box* b = ToBox(L, 1);
        if (b == nullptr) throw std::runtime_error("not a host object");
        // Other key types keep the name "?", which serves only for messages; the lookup uses the
        // key itself.
        if (lua_type(L, 2) == LUA_TSTRING) name = lua_tostring(L, 2);
        if (!FindMember(L, b)) {
            // Reading an unknown name gives nil, as with a Lua table, while writing one is an
            // error because the object has nowhere to keep it.
            if (!write) {
                lua_pushnil(L);
                return stack.Returning(1);
            }
            throw std::runtime_error("no property '" + name + "' on " + b->cls->name);
        }
        if (lua_type(L, -1) != LUA_TLIGHTUSERDATA) {
            if (!write) return stack.Returning(1);  // a method
            throw std::runtime_error("'" + name + "' of " + b->cls->name + " is a method");
        }
        const auto* prop = static_cast<const Property*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (IsDestroyedBox(b)) throw std::runtime_error("reading '" + name + "' of a destroyed " + b->cls->name);
        // The accessors cast self to the class that declared the property, so a box of a derived
        // class must first be moved up to that base. The entry came from this chain, so the cast
        // finds its class.
        void* self = CastTo(b->cls, b->ptr, prop->cls);
        if (write) {
            if (!prop->set) throw std::runtime_error("'" + name + "' of " + b->cls->name + " is read-only");
            prop->set->Call(L, self, 3);
            return stack.Returning(0);
        }
        if (!prop->get) throw std::runtime_error("'" + name + "' of " + b->cls->name + " is write-only");
        // Leaves just the object and the key, which the getter of a bound method relies on. Base 3
        // then points past them, and the results land on top.
        lua_settop(L, 2);
        return stack.Returning(prop->get->Call(L, self, 3));
    } catch (...) {
        SetHostError(L, "", [&](const ArgError& e) { SetError(L, "bad value for '" + name + "' (" + e.text + ")"); });
    }
    return -1;
}

int InstanceIndex(lua_State* L) {
    const int n = RunProperty(L, false);
    if (n >= 0) return n;
    return RaiseError(L);
}

// Userdata has no fields of its own, so each script assignment obj.x = v comes here, even for a
// class without properties.
int InstanceNewIndex(lua_State* L) {
    const int n = RunProperty(L, true);
    if (n >= 0) return n;
    return RaiseError(L);
}

// Body of the class table's __index and __newindex, which Lua runs only when the key is not in the
// table itself. Static properties are kept in the separate statics table for that reason: each
// access misses and reaches the accessor. For each class, derived first, a read tries static
// properties, then a base's class table, then instance methods.
int RunStatic(lua_State* L, bool write) noexcept {
    // [1] class table [2] key ([3] value); upvalue: ClassInfo*
    const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    StackCheck stack(L, write ? "static property write" : "static property read");
    try {
        const std::string name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "?";
        for (const ClassInfo* c = cls; c != nullptr; c = c->base) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, c->statics);
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
                const auto* prop = static_cast<const Property*>(lua_touserdata(L, -1));
                // Removes the statics table and the entry, so that the value being written is at
                // index 3 or the getter's results follow the key.
                lua_settop(L, write ? 3 : 2);
                if (write) {
                    if (!prop->set) throw std::runtime_error("'" + name + "' of " + cls->name + " is read-only");
                    prop->set->Call(L, nullptr, 3);
                    return stack.Returning(0);
                }
                return stack.Returning(prop->get->Call(L, nullptr, 3));
            }
            lua_pop(L, 2);
            // Only a static property can take over a write. An inherited function or enum does
            // not, so assigning to its name gives the derived class a field of its own.
            if (write) continue;
            if (c != cls) {  // inherited static functions and enums
                lua_rawgeti(L, LUA_REGISTRYINDEX, c->classTable);
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
                if (!lua_isnil(L, -1)) {
                    lua_remove(L, -2);
                    return stack.Returning(1);
                }
                lua_pop(L, 2);
            }
            // Instance methods through the class: Class.Method(obj, ...).
            lua_rawgeti(L, LUA_REGISTRYINDEX, c->members);
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            // Restricted to functions because the members table also holds Property pointers,
            // which scripts must not receive as values.
            if (lua_type(L, -1) == LUA_TFUNCTION) {
                lua_remove(L, -2);
                return stack.Returning(1);
            }
            lua_pop(L, 2);
        }
        if (write) {
            // The set must be raw, since an ordinary one would call this __newindex again. Every
            // lookup above popped what it pushed, so the key and value are back on top and go into
            // the class the script named, not into a base.
            lua_rawset(L, 1);  // scripts may add their own fields to a class table
            stack.Shift(-2);    // the key and the value went into the table
            return stack.Returning(0);
        }
        lua_pushnil(L);
        return stack.Returning(1);
    } catch (...) {
        SetHostError(L, "", [&](const ArgError& e) {
            SetError(L, "bad value for a static property of " + cls->name + " (" + e.text + ")");
        });
    }
    return -1;
}

int StaticIndex(lua_State* L) {
    const int n = RunStatic(L, false);
    if (n >= 0) return n;
    return RaiseError(L);
}

int StaticNewIndex(lua_State* L) {
    const int n = RunStatic(L, true);
    if (n >= 0) return n;
    return RaiseError(L);
}

int Collect(lua_State* L) {
    const StackCheck stack(L, "__gc");
    if (Box* b = ToBox(L, 1)) {
        b->magic = 0;  // a finalizer that runs later sees a dead box, not a dangling one
        // Lua frees only the raw memory of the userdata, so the destructor has to be run by hand.
        // It releases the box's share of the host object, if it holds one.
        b->~Box();
    }
    return stack.Returning(0);
}

int ToString(lua_State* L) {
    const StackCheck stack(L, "__tostring");
    const Box* b = ToBox(L, 1);
    if (b == nullptr) {
        lua_pushliteral(L, "dead host object");
    } else {
        lua_pushfstring(L, "%s: %p%s", b->cls->name.c_str(), b->ptr, IsDestroyedBox(b) ? " (destroyed)" : "");
    }
    return stack.Returning(1);
}

// CsObjIsNull(v): nil, a dead box and a destroyed engine object count as null.
int ObjIsNull(lua_State* L) {
    const StackCheck stack(L, "CsObjIsNull");
    bool isNull = lua_isnoneornil(L, 1);
    if (!isNull && lua_type(L, 1) == LUA_TUSERDATA) {
        const Box* b = ToBox(L, 1);
        isNull = b != nullptr && IsDestroyedBox(b);
    }
    lua_pushboolean(L, isNull ? 1 : 0);
    return stack.Returning(1);
}

// One property anywhere up the chain is enough: with a plain members table as __index, the VM
// would hand the Property pointer itself to the script.
bool ChainHasProperties(const ClassInfo* c) {
    for (; c != nullptr; c = c->base)
        if (c->hasProperties) return true;
    return false;
}

// Re-chooses every instance metatable's __index after the class set changed.
void RefreshIndex(EnvState* st) {
    lua_State* L = st->L;
    // All classes are visited because a base that gains its first property also changes the choice
    // for the classes derived from it.
    for (auto& [type, cls] : st->classes) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);  // [-1] metatable
        if (ChainHasProperties(cls.get())) {
            lua_pushcfunction(L, &InstanceIndex);
        } else {
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members);
        }
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
    }
}

// Walks (and makes) the tables of a dotted path below the globals; leaves the parent of the last
// part on the stack and returns that part.
std::string PushParent(lua_State* L, std::string_view path) {
    // For "A.B.Name" this finds or makes A and A.B, leaves A.B on the stack and returns "Name". A
    // path without a dot leaves the globals table and comes back whole.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    size_t start = 0;
    for (size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.', start)) {
        const std::string part(path.substr(start, dot - start));
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        // A value that is not a table is replaced by a new one. An existing class table is kept,
        // so a class can be registered under another class's name.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            // The stack is parent, new table, key, copy, so -4 is the parent; the new table stays
            // on top for the next step.
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
        start = dot + 1;
    }
    return std::string(path.substr(start));
}

// luaL_ref pops the table and returns an integer key. The registry entry keeps the table alive,
// and later code fetches it with lua_rawgeti.
int NewRegistryTable(lua_State* L) {
    lua_newtable(L);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Finds or makes the overload set of a name. The caller publishes a closure only when created is
// true; later overloads join the set that closure already points to. The map holds the sets by
// unique_ptr, so their addresses survive a rehash.
OverloadSet* SetFor(std::unordered_map<std::string, std::unique_ptr<OverloadSet>>& sets, ClassInfo* cls,
                    std::string_view name, bool isStatic, bool& created) {
    auto& slot = sets[std::string(name)];
    created = slot == nullptr;
    if (created) {
        slot = std::make_unique<OverloadSet>();
        slot->name = cls->name + "." + std::string(name);
        slot->cls = cls;
        slot->isStatic = isStatic;
    }
    return slot.get();
}

// Lua does not own light userdata, so the set must live as long as scripts can reach the closure.
void PushTrampoline(lua_State* L, OverloadSet* set, lua_CFunction fn) {
    lua_pushlightuserdata(L, set);
    lua_pushcclosure(L, fn, 1);
}

}  // namespace

// Keeps the message in the environment's state, where it outlives the C++ frames that are left
// before RaiseError. Each call overwrites the last message. The position is looked up now, so this
// must run inside the failing trampoline.
void SetError(lua_State* L, const std::string& text, bool withWhere) {
    EnvState* st = StateOf(L);
    st->error = withWhere ? Where(L) + text : text;
}

int RaiseError(lua_State* L) {
    const EnvState* st = StateOf(L);
    // Lua makes its own copy of the text before lua_error, which does not return. The int return
    // type only lets trampolines write "return RaiseError(L)". No local with a destructor may be
    // added here, as it could be skipped.
    lua_pushlstring(L, st->error.data(), st->error.size());
    return lua_error(L);
}

Box* ToBox(lua_State* L, int idx) {
    // The size is compared before the block is read as a Box, so smaller userdata from another
    // library is never read past its end. An index without a value also gives null.
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_rawlen(L, idx) != sizeof(Box)) return nullptr;
    Box* b = static_cast<Box*>(lua_touserdata(L, idx));
    return b->magic == kBoxMagic ? b : nullptr;
}

// A small cache in front of the class map, with one slot per hash of the type_info address. The
// shift drops low bits that alignment makes alike: address 0x1230 becomes 291, which with 64
// slots, say, is slot 35. Types sharing a slot simply replace each other.
ClassInfo* FindClass(EnvState* st, const std::type_info& type) {
    EnvState::ClassCacheEntry& slot = st->classCache[(reinterpret_cast<uintptr_t>(&type) >> 4) % st->classCache.size()];
    if (slot.type == &type) return slot.cls;
    const auto it = st->classes.find(std::type_index(type));
    if (it == st->classes.end()) return nullptr;  // not cached: the class may be registered later
    slot = {&type, it->second.get()};
    return slot.cls;
}

// Climbs the base chain and lets each step convert the pointer, since a base part may lie at
// another address than the whole object. Gives null when the target is not the class itself or one
// of its bases, so it also serves as the type test.
void* CastTo(const ClassInfo* from, void* p, const ClassInfo* to) {
    for (; from != nullptr; from = from->base) {
        if (from == to) return p;
        // A class without a base has no upcast to call, so the walk must stop before the next
        // line.
        if (from->base == nullptr) break;
        p = from->up(p);
    }
    return nullptr;
}

std::string TypeNameAt(lua_State* L, int idx) {
    if (const Box* b = ToBox(L, idx)) return b->cls->name;
    return luaL_typename(L, idx);
}

void InstallObjectHelpers(lua_State* L) {
    lua_pushcfunction(L, &ObjIsNull);
    lua_setglobal(L, "CsObjIsNull");
}

void PushObject(lua_State* L, const ObjectRef& object) {
    if (object.ptr == nullptr) {
        lua_pushnil(L);
        return;
    }
    EnvState* st = StateOf(L);
    // Prefers the class of the object's real type, so that a derived object passed through a base
    // pointer shows its own members. The pointer must match the chosen class: the complete object
    // for the real type, the original pointer for the declared one.
    ClassInfo* cls = object.dynamicType ? FindClass(st, *object.dynamicType) : nullptr;
    void* ptr = object.dynamicType == object.type ? object.ptr : object.complete;
    // The real type is not registered, so the object is shown as its declared type, with the
    // pointer it came with.
    if (cls == nullptr) {
        cls = FindClass(st, *object.type);
        ptr = object.ptr;
    }
    if (cls == nullptr) throw std::runtime_error(std::string("no class is registered for ") + object.type->name());

    lua_rawgeti(L, LUA_REGISTRYINDEX, st->identity);  // [-1] identity
    // Keyed by the address of the complete object, so one object reached through different bases
    // finds the same box, and scripts can compare objects with ==.
    lua_rawgetp(L, -1, object.complete);              // [-1] known box or nil
    if (Box* b = ToBox(L, -1)) {
        if (CastTo(b->cls, b->ptr, cls) != nullptr) {
            // A box first made without ownership takes a share as soon as the object arrives with
            // one; an owner it already has is kept.
            if (!b->keep && object.keep) b->keep = object.keep;
            lua_remove(L, -2);
            return;
        }
        if (CastTo(cls, ptr, b->cls) != nullptr) {
            // Known under a base class so far: from now on it shows its more derived class.
            b->cls = cls;
            // Class, pointer and metatable change together: casts and the destroyed test read ptr
            // as cls's type, and the metatable decides which members scripts find. Script
            // references stay valid because the userdata is the same.
            b->ptr = ptr;
            if (!b->keep && object.keep) b->keep = object.keep;
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
            lua_setmetatable(L, -2);
            lua_remove(L, -2);
            return;
        }
    }
    // Reached when the address has no live box or its box is of an unrelated class. The new box
    // below then takes over the identity entry.
    lua_pop(L, 1);
    void* mem = lua_newuserdatauv(L, sizeof(Box), 0);  // [-1] box
    // Lua returns raw memory, so the Box is constructed in place; Collect runs the matching
    // destructor. The metatable follows once the fields are filled, because it brings in __gc and
    // the member lookup.
    Box* b = new (mem) Box;
    b->cls = cls;
    b->ptr = ptr;
    b->key = object.complete;
    b->keep = object.keep;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    // The stack is identity table, box, copy: the copy goes into the table at -3, and removing the
    // table leaves the box as the only result.
    lua_rawsetp(L, -3, object.complete);
    lua_remove(L, -2);
}

void* GetObject(lua_State* L, int idx, const std::type_info& type, bool allowNil, std::shared_ptr<void>* keep) {
    EnvState* st = StateOf(L);
    const ClassInfo* target = FindClass(st, type);
    // Nil is settled before the class is needed, so an allowed null passes even for a type that is
    // not registered.
    if (lua_isnoneornil(L, idx)) {
        if (allowNil) return nullptr;
        ThrowArgError(L, idx, target ? target->name.c_str() : "object");
    }
    const Box* b = ToBox(L, idx);
    if (target == nullptr) throw ArgError{idx, std::string("no class is registered for ") + type.name()};
    void* p = b ? CastTo(b->cls, b->ptr, target) : nullptr;
    if (p == nullptr) ThrowArgError(L, idx, target->name.c_str());
    // Shares ownership with the caller, so the object can outlast the script's box. It is empty
    // when the box holds no share itself.
    if (keep != nullptr) *keep = b->keep;
    return p;
}

// A matching object scores 2 and nil only 1, so nil fits but counts for less. Zero rules the whole
// overload out.
int ScoreObject(lua_State* L, int idx, const std::type_info& type) {
    if (lua_isnoneornil(L, idx)) return 1;
    const Box* b = ToBox(L, idx);
    if (b == nullptr) return 0;
    const ClassInfo* target = FindClass(StateOf(L), type);
    return target != nullptr && CastTo(b->cls, b->ptr, target) != nullptr ? 2 : 0;
}

ClassInfo* RegisterClass(Environment& env, std::string_view name, const std::type_info& type,
                         EngineObjectOf engineObject) {
    lua_State* L = env.state();
    // The Add functions ignore a null class, so a chain of registrations on an environment without
    // a Lua state does nothing.
    if (L == nullptr) return nullptr;
    EnvState* st = StateOf(L);
    // A type has one ClassInfo per environment. Registering it again returns the first one under
    // its first name, so further members can be added to it.
    if (ClassInfo* known = FindClass(st, type)) {
        if (known->name != name) {
            engine::Console::LogWarning("luabind: " + known->name + " is registered already; not again as " +
                                        std::string(name));
        }
        return known;
    }
    auto cls = std::make_unique<ClassInfo>();
    cls->name = std::string(name);
    cls->type = &type;
    cls->engineObject = engineObject;
    cls->env = st;
    const int top = lua_gettop(L);
    cls->members = NewRegistryTable(L);
    cls->statics = NewRegistryTable(L);

    lua_newtable(L);  // [-1] instance metatable
    lua_pushlstring(L, name.data(), name.size());
    lua_setfield(L, -2, "__name");
    lua_pushcfunction(L, &Collect);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, &ToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, &InstanceNewIndex);
    lua_setfield(L, -2, "__newindex");
    // Starts with the direct lookup; RefreshIndex replaces it once the class or a base has a
    // property.
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members);
    lua_setfield(L, -2, "__index");
    lua_pushliteral(L, "host object");
    // The field binds only scripts: lua_setmetatable in the C API ignores it, so PushObject can
    // still give a box a more derived class.
    lua_setfield(L, -2, "__metatable");  // scripts cannot swap or read it
    cls->metatable = luaL_ref(L, LUA_REGISTRYINDEX);

    const std::string last = PushParent(L, name);  // [-1] parent table
    lua_newtable(L);                                // [-1] class table
    lua_createtable(L, 0, 2);                       // [-1] its metatable
    // The closures keep the bare address. Moving the unique_ptr into the class map later does not
    // move the ClassInfo, so the address stays right.
    lua_pushlightuserdata(L, cls.get());
    lua_pushcclosure(L, &StaticIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, cls.get());
    lua_pushcclosure(L, &StaticNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    cls->classTable = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushlstring(L, last.data(), last.size());
    lua_insert(L, -2);
    // Replaces whatever the name held before. Register an outer name first: "A.B" registered after
    // "A.B.C" puts a new table in place of the one that holds C.
    lua_rawset(L, -3);
    lua_settop(L, top);

    ClassInfo* raw = cls.get();
    st->classes.emplace(std::type_index(type), std::move(cls));
    return raw;
}

// The first overload of a name publishes the closure, later ones only extend its set. Sets belong
// to one class, so a derived method hides all base overloads of that name instead of adding to
// them.
void AddMethod(ClassInfo* cls, std::string_view name, std::unique_ptr<Callable> fn, bool isStatic) {
    if (cls == nullptr) return;
    lua_State* L = cls->env->L;
    bool created = false;
    OverloadSet* set = SetFor(isStatic ? cls->staticMethods : cls->methods, cls, name, isStatic, created);
    set->overloads.push_back(std::move(fn));
    if (!created) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, isStatic ? cls->classTable : cls->members);
    lua_pushlstring(L, name.data(), name.size());
    PushTrampoline(L, set, &MethodTrampoline);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void AddBoundMethod(ClassInfo* cls, std::string_view name, std::unique_ptr<Callable> fn) {
    if (cls == nullptr) return;
    bool created = false;
    OverloadSet* set = SetFor(cls->methods, cls, name, false, created);
    set->overloads.push_back(std::move(fn));
    // Uses the same map as AddMethod, so whichever of the two registers a name first decides how
    // scripts see it. With no setter, assigning to the name is an error.
    if (created) AddProperty(cls, name, std::make_unique<BoundMethodGetter>(set), nullptr, false);
}

void AddProperty(ClassInfo* cls, std::string_view name, std::unique_ptr<Callable> get, std::unique_ptr<Callable> set,
                 bool isStatic) {
    if (cls == nullptr) return;
    lua_State* L = cls->env->L;
    auto prop = std::make_unique<Property>();
    prop->name = std::string(name);
    prop->cls = cls;
    prop->get = std::move(get);
    prop->set = std::move(set);
    lua_rawgeti(L, LUA_REGISTRYINDEX, isStatic ? cls->statics : cls->members);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushlightuserdata(L, prop.get());
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // The list keeps the Property alive for the bare pointer already stored in the Lua table;
    // moving the unique_ptr does not change its address. Registering a name again replaces only
    // the table entry.
    cls->properties.push_back(std::move(prop));
    // Only the first instance property changes how members are looked up. Static ones have their
    // own table and need no refresh.
    if (!isStatic && !cls->hasProperties) {
        cls->hasProperties = true;
        RefreshIndex(cls->env);
    }
}

void AddEnum(ClassInfo* cls, std::string_view name, std::initializer_list<std::pair<const char*, lua_Integer>> values) {
    if (cls == nullptr) return;
    lua_State* L = cls->env->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTable);
    lua_pushlstring(L, name.data(), name.size());
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (const auto& [key, value] : values) {
        lua_pushinteger(L, value);
        lua_setfield(L, -2, key);
    }
    // Stored raw, so StaticNewIndex is not involved. Enum("Kind", {{"Music", 0}}) makes
    // Class.Kind.Music read as 0 by plain table access.
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void AddBase(ClassInfo* cls, const std::type_info& base, Upcast up) {
    if (cls == nullptr) return;
    ClassInfo* b = FindClass(cls->env, base);
    if (b == nullptr || b == cls) {
        engine::Console::LogError("luabind: the base of " + cls->name + " must be registered before it");
        return;
    }
    // A class has a single base, so a second call replaces the first. The upcast is stored with it
    // because CastTo needs both for each step.
    cls->base = b;
    cls->up = up;
    lua_State* L = cls->env->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members);  // [-1] members
    lua_createtable(L, 0, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, b->members);
    // Lets the VM follow inherited methods from one members table to the next without calling C++.
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    // The new base may bring properties, which makes the direct lookup unfit for this class and
    // those derived from it.
    RefreshIndex(cls->env);
}

void AddConstructor(ClassInfo* cls, std::unique_ptr<Callable> fn) {
    if (cls == nullptr) return;
    lua_State* L = cls->env->L;
    const bool created = cls->constructor == nullptr;
    if (created) {
        cls->constructor = std::make_unique<OverloadSet>();
        cls->constructor->name = cls->name + ".New";
        cls->constructor->cls = cls;
        // Marked static because no object exists yet: RunMethod then passes a null self and reads
        // the arguments from index 1.
        cls->constructor->isStatic = true;
    }
    cls->constructor->overloads.push_back(std::move(fn));
    if (!created) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTable);  // [-1] class table
    lua_pushliteral(L, "New");
    PushTrampoline(L, cls->constructor.get(), &MethodTrampoline);
    lua_rawset(L, -3);
    lua_getmetatable(L, -1);
    // Both forms share one overload set, so constructors added later work through Name(...) and
    // Name.New(...) alike, and errors from either name ".New".
    PushTrampoline(L, cls->constructor.get(), &CallTrampoline);
    lua_setfield(L, -2, "__call");
    lua_pop(L, 2);
}

}  // namespace luabind::detail
