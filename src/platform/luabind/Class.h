#pragma once
// Class<T>: the one way host and engine classes are shown to scripts. Everything a class shows
// is listed in one place, at start-up:
//
//   luabind::Class<Sound>(env, "Base.Sound")
//       .Base<Playable>()                          // base registered first; its members apply
//       .Constructor<std::string>()                // Base.Sound("a.ogg") or Base.Sound.New(...)
//       .Method("Play", &Sound::Play)              // obj:Play(...)
//       .Method("Play", &Sound::PlayAt)            // same name again: chosen by argument count
//                                                  // and Lua types
//       .Method("GetPosition", &Sound::GetPosition)// float& parameters come back as results
//       .BoundMethod("Done", &Sound::Done)         // sound.Done() and f = sound.Done; f()
//       .Property("volume", &Sound::volume, &Sound::SetVolume)
//       .Property("name", &Sound::name_)           // a data member, read and write
//       .Static("Count", &Sound::Count)            // Base.Sound.Count()
//       .Static("isShowing", &Sound::isShowing)    // a static variable as Base.Sound.isShowing
//       .Enum("Kind", {{"Music", 0}, {"Effect", 1}});
//   luabind::Class<Spinner>(env, "Spinner").Base<engine::Behaviour>().Fields("Spinner");
//                                                  // the component registry's field list
//
// Parameters: a non-const `T&` of a value type (numbers, strings, containers) is an out
// parameter: it takes no argument and is returned after the function's own result, in order;
// InOut<T>& takes an argument and returns it too. Objects arrive as T&, T* (nil is null) or
// std::shared_ptr<T>. A method may also be a free function whose first parameter is the object
// (T&, const T&, T*), which binds engine classes without touching them.
//
// The templates below only deduce signatures and forward to the converters of Stack.h and the
// registration calls of Callable.h; the work is done once, in ClassRegistry.cpp.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/engine/scene/Component.h"
#include "platform/engine/core/Object.h"
#include "platform/luabind/Callable.h"
#include "platform/luabind/Stack.h"

namespace luabind {
namespace detail {

template <class D>
constexpr bool IsObjectClass = std::is_class_v<D> && !IsValueType<D>::value && requires { Convert<D>::Get; } &&
                               std::is_lvalue_reference_v<decltype(Convert<D>::Get(nullptr, 0))>;

// How one C++ parameter is filled from (and maybe returned to) the Lua stack.
template <class A>
struct Slot {
    using D = std::remove_cvref_t<A>;
    static constexpr bool in = true;
    static constexpr bool out = false;
    static constexpr bool object = IsObjectClass<D>;
    using Stored = std::conditional_t<object, D*, D>;
    static Stored Read(lua_State* L, int i) {
        if constexpr (object) {
            return &Convert<D>::Get(L, i);
        } else {
            return Convert<D>::Get(L, i);
        }
    }
    static int Score(lua_State* L, int i) { return Convert<D>::Score(L, i); }
    static decltype(auto) Pass(Stored& s) {
        if constexpr (object) {
            return static_cast<A>(*s);
        } else if constexpr (std::is_lvalue_reference_v<A>) {
            return static_cast<A>(s);
        } else {
            return std::move(s);
        }
    }
    static void PushOut(lua_State*, Stored&) {}
};

// Out parameter: T& of a value type.
template <class T>
    requires(!std::is_const_v<T> && IsValueType<T>::value)
struct Slot<T&> {
    static constexpr bool in = false;
    static constexpr bool out = true;
    using Stored = T;
    static Stored Read(lua_State*, int) { return T{}; }
    static int Score(lua_State*, int) { return 2; }
    static T& Pass(Stored& s) { return s; }
    static void PushOut(lua_State* L, Stored& s) { Convert<T>::Push(L, s); }
};

// Out parameter: T* of a number or string.
template <class T>
    requires(!std::is_const_v<T> && (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>))
struct Slot<T*> {
    static constexpr bool in = false;
    static constexpr bool out = true;
    using Stored = T;
    static Stored Read(lua_State*, int) { return T{}; }
    static int Score(lua_State*, int) { return 2; }
    static T* Pass(Stored& s) { return &s; }
    static void PushOut(lua_State* L, Stored& s) { Convert<T>::Push(L, s); }
};

template <class T>
struct Slot<InOut<T>&> {
    static constexpr bool in = true;
    static constexpr bool out = true;
    using Stored = InOut<T>;
    static Stored Read(lua_State* L, int i) { return InOut<T>{Convert<T>::Get(L, i)}; }
    static int Score(lua_State* L, int i) { return Convert<T>::Score(L, i); }
    static InOut<T>& Pass(Stored& s) { return s; }
    static void PushOut(lua_State* L, Stored& s) { Convert<T>::Push(L, s.value); }
};

template <class R>
void PushResult(lua_State* L, R&& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_lvalue_reference_v<R> && IsObjectClass<D>) {
        Convert<D*>::Push(L, const_cast<D*>(&r));
    } else {
        Convert<D>::Push(L, r);
    }
}

template <class... A>
struct ArgPack {
    static constexpr bool kIn[] = {Slot<A>::in..., false};
    static constexpr bool kOut[] = {Slot<A>::out..., false};
    static constexpr int kArity = (0 + ... + (Slot<A>::in ? 1 : 0));
    static constexpr int kOuts = (0 + ... + (Slot<A>::out ? 1 : 0));
    using Tuple = std::tuple<typename Slot<A>::Stored...>;

    // Lua stack offset of parameter I from the first argument.
    static constexpr int Offset(size_t index) {
        int n = 0;
        for (size_t k = 0; k < index; ++k) n += kIn[k] ? 1 : 0;
        return n;
    }

    template <size_t... I>
    static int ScoreAll(lua_State* L, int base, std::index_sequence<I...>) {
        if constexpr (sizeof...(A) == 0) {
            (void)L;
            (void)base;
            return 1;  // a function without arguments fits
        } else {
            int total = 0;
            bool fits = true;
            auto one = [&](int s) {
                if (s == 0) fits = false;
                total += s;
            };
            (one(Slot<A>::in ? Slot<A>::Score(L, base + Offset(I)) : 1), ...);
            return fits ? total + 1 : 0;
        }
    }
    static int Score(lua_State* L, int base) { return ScoreAll(L, base, std::index_sequence_for<A...>{}); }

    template <class R, class F, size_t... I>
    static int InvokeAll(lua_State* L, int base, F&& f, std::index_sequence<I...>) {
        // Braced initialisation reads the arguments left to right, so the first bad one is reported.
        Tuple t{Slot<A>::Read(L, base + Offset(I))...};
        int n = 0;
        if constexpr (std::is_void_v<R>) {
            f(Slot<A>::Pass(std::get<I>(t))...);
        } else {
            PushResult<R>(L, f(Slot<A>::Pass(std::get<I>(t))...));
            n = 1;
        }
        (Slot<A>::PushOut(L, std::get<I>(t)), ...);
        return n + kOuts;
    }
    template <class R, class F>
    static int Invoke(lua_State* L, int base, F&& f) {
        return InvokeAll<R>(L, base, std::forward<F>(f), std::index_sequence_for<A...>{});
    }
};

// A member function of T (or of a base of T).
template <class T, class C, class PM, class R, class... A>
class MemberFn final : public Callable {
public:
    explicit MemberFn(PM pm) : Callable(ArgPack<A...>::kArity), pm_(pm) {}
    int Call(lua_State* L, void* self, int base) const override {
        C* obj = static_cast<T*>(self);
        return ArgPack<A...>::template Invoke<R>(
            L, base, [&](auto&&... a) -> R { return (obj->*pm_)(std::forward<decltype(a)>(a)...); });
    }
    int Score(lua_State* L, int base) const override { return ArgPack<A...>::Score(L, base); }

private:
    PM pm_;
};

template <class T, class S>
decltype(auto) SelfAs(void* self) {
    if constexpr (std::is_pointer_v<S>) {
        return static_cast<S>(static_cast<T*>(self));
    } else {
        static_assert(std::is_lvalue_reference_v<S>, "the object parameter must be T&, const T& or T*");
        return static_cast<S>(*static_cast<T*>(self));
    }
}

template <class S, class R, class... A>
struct FnType {
    using type = R (*)(S, A...);
};
template <class R, class... A>
struct FnType<void, R, A...> {
    using type = R (*)(A...);
};

// A free function taking the object first; with void self type, a static function.
template <class T, class S, class R, class... A>
class FreeFn final : public Callable {
public:
    using Fn = typename FnType<S, R, A...>::type;
    explicit FreeFn(Fn f) : Callable(ArgPack<A...>::kArity), f_(f) {}
    int Call(lua_State* L, void* self, int base) const override {
        return ArgPack<A...>::template Invoke<R>(L, base, [&](auto&&... a) -> R {
            if constexpr (std::is_void_v<S>) {
                (void)self;
                return f_(std::forward<decltype(a)>(a)...);
            } else {
                return f_(SelfAs<T, S>(self), std::forward<decltype(a)>(a)...);
            }
        });
    }
    int Score(lua_State* L, int base) const override { return ArgPack<A...>::Score(L, base); }

private:
    Fn f_;
};

// Any callable object F with the signature R(void* self, A...): property accessors.
template <class F, class R, class... A>
class LambdaFn final : public Callable {
public:
    explicit LambdaFn(F f) : Callable(ArgPack<A...>::kArity), f_(std::move(f)) {}
    int Call(lua_State* L, void* self, int base) const override {
        return ArgPack<A...>::template Invoke<R>(
            L, base, [&](auto&&... a) -> R { return f_(self, std::forward<decltype(a)>(a)...); });
    }
    int Score(lua_State* L, int base) const override { return ArgPack<A...>::Score(L, base); }

private:
    F f_;
};

template <class R, class... A, class F>
std::unique_ptr<Callable> MakeLambda(F f) {
    return std::make_unique<LambdaFn<F, R, A...>>(std::move(f));
}

template <class T, class C, class R, class... A>
std::unique_ptr<Callable> MakeMethod(R (C::*pm)(A...)) {
    return std::make_unique<MemberFn<T, C, decltype(pm), R, A...>>(pm);
}
template <class T, class C, class R, class... A>
std::unique_ptr<Callable> MakeMethod(R (C::*pm)(A...) const) {
    return std::make_unique<MemberFn<T, C, decltype(pm), R, A...>>(pm);
}
template <class T, class C, class R, class... A>
std::unique_ptr<Callable> MakeMethod(R (C::*pm)(A...) noexcept) {
    return std::make_unique<MemberFn<T, C, decltype(pm), R, A...>>(pm);
}
template <class T, class C, class R, class... A>
std::unique_ptr<Callable> MakeMethod(R (C::*pm)(A...) const noexcept) {
    return std::make_unique<MemberFn<T, C, decltype(pm), R, A...>>(pm);
}
template <class T, class S, class R, class... A>
std::unique_ptr<Callable> MakeMethod(R (*f)(S, A...)) {
    return std::make_unique<FreeFn<T, S, R, A...>>(f);
}
template <class R, class... A>
std::unique_ptr<Callable> MakeStatic(R (*f)(A...)) {
    return std::make_unique<FreeFn<void, void, R, A...>>(f);
}

}  // namespace detail

template <class T>
class Class {
public:
    Class(Environment& env, std::string_view name)
        : cls_(detail::RegisterClass(env, name, typeid(T),
                                    std::is_base_of_v<engine::Object, T> ? &EngineObjectOf : nullptr)) {}

    template <class F>
    Class& Method(std::string_view name, F f) {
        detail::AddMethod(cls_, name, detail::MakeMethod<T>(f), false);
        return *this;
    }

    // A method that scripts read as a plain function bound to the object it was read from, so
    // that obj.Name() and f = obj.Name; f() both call it on obj (read only).
    template <class F>
    Class& BoundMethod(std::string_view name, F f) {
        detail::AddBoundMethod(cls_, name, detail::MakeMethod<T>(f));
        return *this;
    }

    // A static function, or a static variable (a read-write property of the class table; read
    // only when const).
    template <class F>
    Class& Static(std::string_view name, F f) {
        static_assert(std::is_pointer_v<F>, "Static takes a function or a variable's address");
        using P = std::remove_pointer_t<F>;
        if constexpr (std::is_function_v<P>) {
            detail::AddMethod(cls_, name, detail::MakeStatic(f), true);
        } else {
            using V = std::remove_const_t<P>;
            auto get = detail::MakeLambda<V>([f](void*) -> V { return *f; });
            std::unique_ptr<detail::Callable> set;
            if constexpr (!std::is_const_v<P>) set = detail::MakeLambda<void, V>([f](void*, V v) { *f = std::move(v); });
            detail::AddProperty(cls_, name, std::move(get), std::move(set), true);
        }
        return *this;
    }

    // A static property through functions: Get() and optionally Set(v).
    template <class G, class S = std::nullptr_t>
    Class& StaticProperty(std::string_view name, G get, S set = nullptr) {
        std::unique_ptr<detail::Callable> setter;
        if constexpr (!std::is_null_pointer_v<S>) setter = detail::MakeStatic(set);
        detail::AddProperty(cls_, name, detail::MakeStatic(get), std::move(setter), true);
        return *this;
    }

    // A data member (read-write unless const; class-typed members are read as copies), or a
    // getter alone (read-only).
    template <class G>
    Class& Property(std::string_view name, G get) {
        if constexpr (std::is_member_object_pointer_v<G>) {
            AddField(name, get);
        } else {
            detail::AddProperty(cls_, name, detail::MakeMethod<T>(get), nullptr, false);
        }
        return *this;
    }
    template <class G, class S>
    Class& Property(std::string_view name, G get, S set) {
        detail::AddProperty(cls_, name, detail::MakeMethod<T>(get), detail::MakeMethod<T>(set), false);
        return *this;
    }

    Class& Enum(std::string_view name, std::initializer_list<std::pair<const char*, lua_Integer>> values) {
        detail::AddEnum(cls_, name, values);
        return *this;
    }

    template <class B>
    Class& Base() {
        static_assert(std::is_base_of_v<B, T>, "not a base class of T");
        detail::AddBase(cls_, typeid(B), [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
        return *this;
    }

    template <class... A>
    Class& Constructor() {
        detail::AddConstructor(cls_, detail::MakeLambda<std::shared_ptr<T>, A...>([](void*, A... a) {
                                   return std::make_shared<T>(std::forward<A>(a)...);
                               }));
        return *this;
    }

    // The fields the engine's component registry describes for this component type (the same
    // description object templates are read with), as read-write properties.
    Class& Fields(std::string_view componentTypeName) {
        static_assert(std::is_base_of_v<engine::Component, T>, "only components have registered fields");
        detail::AddComponentFields(cls_, componentTypeName,
                                   [](void* p) -> engine::Component* { return static_cast<T*>(p); });
        return *this;
    }

    detail::ClassInfo* info() const { return cls_; }

private:
    template <class C, class V>
    void AddField(std::string_view name, V C::*pm) {
        using D = std::remove_const_t<V>;
        auto get = detail::MakeLambda<D>([pm](void* self) -> D { return static_cast<T*>(self)->*pm; });
        std::unique_ptr<detail::Callable> set;
        if constexpr (!std::is_const_v<V>) {
            using In = std::conditional_t<detail::IsObjectClass<D>, const D&, D>;
            set = detail::MakeLambda<void, In>([pm](void* self, In v) { static_cast<T*>(self)->*pm = v; });
        }
        detail::AddProperty(cls_, name, std::move(get), std::move(set), false);
    }

    static const engine::Object* EngineObjectOf(void* p) {
        if constexpr (std::is_base_of_v<engine::Object, T>) {
            return static_cast<T*>(p);
        } else {
            (void)p;
            return nullptr;
        }
    }

    detail::ClassInfo* cls_;
};

}  // namespace luabind
