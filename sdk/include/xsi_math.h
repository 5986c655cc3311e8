// Math constants and the forward declarations of the single-precision math
// classes (each has a header of its own).
#pragma once

#include "sicppsdk.h"

namespace XSI {
namespace MATH {

const double PI = 3.14159265358979323846;
const float MicroEPS = 1.0e-6f;

class CVector3f;
class CVector4f;
class CMatrix3f;
class CMatrix4f;

}  // namespace MATH
}  // namespace XSI
