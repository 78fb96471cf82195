// Angles as a Spine runtime converts them: π written as its 32-bit value, so cos 90°
// is −2.3e-8 and a difference of exactly 180° falls the way that residue says.
'use strict';

const PI = 3.1415927;
const PI2 = PI * 2;
const DEG_RAD = PI / 180;
const RAD_DEG = 180 / PI;
// An angle difference in radians taken one turn toward [−π, π].
const stepRad = (r) => (r > PI ? r - PI2 : r < -PI ? r + PI2 : r);
// The same in degrees.
const stepDeg = (a) => (a > 180 ? a - 360 : a < -180 ? a + 360 : a);

module.exports = { PI, PI2, DEG_RAD, RAD_DEG, stepRad, stepDeg };
