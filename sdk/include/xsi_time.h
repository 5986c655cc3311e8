// CTime: a time in frames or another unit.
#pragma once

#include "xsi_string.h"

namespace XSI {

class SICPPSDKDECL CTime {
 public:
  enum Format { NTSC, PAL, FILM, CUSTOM };
  enum Unit { Frames, Hours, Minutes, Seconds, Milliseconds };

  // The current time, in the default frame format.
  CTime();
  CTime(double time);  // NOLINT: implicit, as in the SDK
  CTime(double time, Format format, double customRate = 1.0);
  CTime(double time, CTime::Unit unit, Format format, double customRate = 1.0);
  CTime(const CTime& other);
  ~CTime();
  CTime& operator=(const CTime& other);

  double GetTime(Unit unit = CTime::Frames) const;
  operator double() const;

 private:
  double m_time;
  Format m_format;
  double m_rate;
};

}  // namespace XSI
