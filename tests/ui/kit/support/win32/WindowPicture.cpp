/*
 * Copies a window's client area into a bitmap with GDI, then uses GDI+ to count the colours on a
 * coarse grid and write the PNG. The count is returned even when saving fails; that result goes to
 * saved.
 */
#include "tests/ui/kit/support/win32/WindowPicture.h"

#include <mutex>
#include <set>
#include <vector>

namespace telvane::test {

namespace {

// GDI+ for this process, started once and kept until it ends.
void StartGdiplus() {
  static std::once_flag once;
  std::call_once(once, [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
  });
}

}  // namespace

int WindowPicture::Save(::HWND hwnd, const std::wstring& path, bool& saved) {
  saved = false;
  StartGdiplus();
  ::RECT client{};
  GetClientRect(hwnd, &client);
  const int w = static_cast<int>(client.right);
  const int h = static_cast<int>(client.bottom);
  const ::HDC windowDc = GetDC(hwnd);
  const ::HDC memory = CreateCompatibleDC(windowDc);
  // Made from the window's DC, because a new memory DC holds a monochrome bitmap and would give a
  // black and white picture.
  const ::HBITMAP bitmap = CreateCompatibleBitmap(windowDc, w, h);
  const ::HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, windowDc, 0, 0, SRCCOPY);
  // The bitmap must leave the DC before GDI+ may use it.
  SelectObject(memory, previous);
  std::set<Gdiplus::ARGB> colours;
  {
    // Lives in an inner scope so it is gone before the bitmap handle is deleted.
    Gdiplus::Bitmap picture(bitmap, nullptr);
    for (int y = 0; y < h; y += 3) {
      for (int x = 0; x < w; x += 3) {
        Gdiplus::Color colour;
        if (picture.GetPixel(x, y, &colour) == Gdiplus::Ok) colours.insert(colour.GetValue());
      }
    }
    ::UINT count = 0;
    ::UINT size = 0;
    // The size in bytes also covers the strings the encoder entries point to, hence raw storage
    // and not an array of count entries.
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<char> storage(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.data());
    if (size > 0 && Gdiplus::GetImageEncoders(count, size, encoders) == Gdiplus::Ok) {
      for (::UINT i = 0; i < count; ++i) {
        if (std::wstring(encoders[i].MimeType) == L"image/png") {
          saved = picture.Save(path.c_str(), &encoders[i].Clsid, nullptr) == Gdiplus::Ok;
        }
      }
    }
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(hwnd, windowDc);
  return static_cast<int>(colours.size());
}

}  // namespace telvane::test
