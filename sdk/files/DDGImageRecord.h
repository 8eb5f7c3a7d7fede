// The delay-generator record saved with an image. It holds nothing yet: the image model fills
// it from the delay-generator settings when intensified acquisitions are recorded.
#pragma once

class TDDGImageRecord {};
