// The base classes: an object that is never copied, and a component that owns
// the components it makes.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// A component may own others, made through Make; owned components die with
// their owner, in reverse order of creation. `owner` names who made the
// component; nothing needs to find the owner from the component.
class TComponent : public TObject {
public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Creates a component owned by this one.
  template <class T, class... Args> T* Make(Args&&... args) {
    auto owned = std::make_unique<T>(this, std::forward<Args>(args)...);
    T* raw = owned.get();
    owned_.push_back(std::move(owned));
    return raw;
  }

protected:
  // Destroys the owned components now, newest first.
  void DestroyComponents();

private:
  std::string name_;
  std::vector<std::unique_ptr<TComponent>> owned_;
};

} // namespace platform
