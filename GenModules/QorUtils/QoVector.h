// The library's containers: QoVector (checked index access), QoMap (Get that
// throws for a missing key, Add that never overwrites) and StrVector, the list
// of texts that carries exception arguments.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "GenModules/QorUtils/QorExceptBase.h"

template <class T>
class QoVector : public std::vector<T> {
  public:
    using std::vector<T>::vector;
    using typename std::vector<T>::reference;
    using typename std::vector<T>::const_reference;

    // Throws QoVectorExcept (17) when the index is not below the size.
    reference operator[](size_t index) {
        if (index >= this->size())
            throw QoVectorExcept();
        return std::vector<T>::operator[](index);
    }
    const_reference operator[](size_t index) const {
        if (index >= this->size())
            throw QoVectorExcept();
        return std::vector<T>::operator[](index);
    }
};

class StrVector : public QoVector<std::string> {
  public:
    StrVector() = default;
    StrVector(const std::string& text) { push_back(text); }
    StrVector(const char* text) { *this << text; }
    StrVector(uint32_t value) { *this << value; }
    StrVector(int32_t value) { *this << value; }
    StrVector(const StrVector&) = default;
    StrVector(StrVector&&) = default;
    StrVector& operator=(const StrVector&) = default;
    StrVector& operator=(StrVector&&) = default;
    virtual ~StrVector() = default;

    StrVector& operator<<(char c) {
        push_back(c ? std::string(1, c) : std::string());
        return *this;
    }
    StrVector& operator<<(const char* text) {
        push_back(text ? std::string(text) : std::string());
        return *this;
    }
    StrVector& operator<<(const std::string& text) {
        push_back(text);
        return *this;
    }
    StrVector& operator<<(short v) { return *this << static_cast<int>(v); }
    StrVector& operator<<(unsigned short v) { return *this << static_cast<unsigned int>(v); }
    StrVector& operator<<(int v) { return Number(static_cast<long long>(v)); }
    StrVector& operator<<(unsigned int v) { return UNumber(v); }
    StrVector& operator<<(long v) { return Number(v); }
    StrVector& operator<<(unsigned long v) { return UNumber(v); }
    StrVector& operator<<(long long v) { return Number(v); }
    StrVector& operator<<(unsigned long long v) { return UNumber(v); }
    // Floating values are written by the number conversion (QorUtils).
    StrVector& operator<<(double v);
    StrVector& operator<<(float v) { return *this << static_cast<double>(v); }

  private:
    StrVector& Number(long long v) {
        push_back(std::to_string(v));
        return *this;
    }
    StrVector& UNumber(unsigned long long v) {
        push_back(std::to_string(v));
        return *this;
    }
};

template <class K, class V>
class QoMap : public std::map<K, V> {
  public:
    using std::map<K, V>::map;

    // Throws QoMapExcept (8) for a missing key.
    V& Get(const K& key) {
        auto it = this->find(key);
        if (it == this->end())
            throw QoMapExcept();
        return it->second;
    }
    const V& Get(const K& key) const {
        auto it = this->find(key);
        if (it == this->end())
            throw QoMapExcept();
        return it->second;
    }
    // Inserts when the key is absent; an existing key keeps its value (false).
    bool Add(const K& key, const V& value) { return this->emplace(key, value).second; }
    void Remove(const K& key) { this->erase(key); }
    void AddAll(const QoMap& other) {
        for (const auto& kv : other)
            this->emplace(kv.first, kv.second);
    }
    void RemoveAll(const QoMap& other) {
        for (const auto& kv : other)
            this->erase(kv.first);
    }
};
